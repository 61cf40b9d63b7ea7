export { makeTranslator, intlLocale, fillPlaceholders } from './translate';
export type { Lang, TranslationKey, TranslationParams, Translate } from './translate';
export { LanguageProvider, LanguageSwitch, useLanguage, useTranslator } from './language';
export type { LanguageContextValue, LanguageProviderProps } from './language';
export { kk } from './kk';
export { ru } from './ru';
