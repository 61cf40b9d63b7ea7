import { kk } from './kk';
import { ru } from './ru';

export type Lang = 'kk' | 'ru';
export type TranslationKey = keyof typeof kk;
export type TranslationParams = Readonly<Record<string, string | number>>;

/**
 * Looks a key up. Keys are typed for completion, but any string is accepted at run time:
 * a key that no dictionary has comes back as itself rather than failing.
 */
export type Translate = (key: TranslationKey | (string & {}), params?: TranslationParams) => string;

type Dictionary = Readonly<Record<string, string>>;

const dictionaries: Readonly<Record<Lang, Dictionary>> = { kk, ru };

function dictionaryOf(lang: string): Dictionary {
  return lang === 'ru' ? dictionaries.ru : dictionaries.kk;
}

function lookUp(dictionary: Dictionary, key: string): string {
  if (Object.prototype.hasOwnProperty.call(dictionary, key)) return dictionary[key];
  if (Object.prototype.hasOwnProperty.call(dictionaries.kk, key)) return dictionaries.kk[key];
  return key;
}

/** Fills every "{name}" of each given parameter; placeholders without a parameter stay as written. */
export function fillPlaceholders(text: string, params?: TranslationParams): string {
  if (!params) return text;
  let filled = text;
  for (const name of Object.keys(params)) {
    // Plain String(): numbers are written without grouping; callers format amounts themselves.
    filled = filled.split(`{${name}}`).join(String(params[name]));
  }
  return filled;
}

/** A translator for the language; an unknown language code speaks Kazakh. */
export function makeTranslator(lang: string): Translate {
  const dictionary = dictionaryOf(lang);
  return (key, params) => fillPlaceholders(lookUp(dictionary, key), params);
}

/** The locale tag for the platform's date, time and number formatting. */
export function intlLocale(lang: string): 'kk-KZ' | 'ru-RU' {
  return lang === 'kk' ? 'kk-KZ' : 'ru-RU';
}
