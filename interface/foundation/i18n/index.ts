export { makeTranslator, intlLocale, fillPlaceholders, translatorOver } from './translate';
export type { Lang, TranslationKey, TranslationParams, Translate, Dictionary } from './translate';
export { LanguageProvider, LanguageSwitch, useLanguage, useTranslator } from './language';
export type { LanguageContextValue, LanguageProviderProps } from './language';
export { kk } from './kk';
export { ru } from './ru';
