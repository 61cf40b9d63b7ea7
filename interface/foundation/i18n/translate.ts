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

export type Dictionary = Readonly<Record<string, string>>;

const dictionaries: Readonly<Record<Lang, Dictionary>> = { kk, ru };

function entry(dictionary: Dictionary, key: string): string | undefined {
  // Own entries only: "toString" and the like are not texts.
  return Object.prototype.hasOwnProperty.call(dictionary, key) ? dictionary[key] : undefined;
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

/** A translator over one dictionary, falling back to another and then to the key itself. */
export function translatorOver(chosen: Dictionary, fallback: Dictionary): Translate {
  return (key, params) => fillPlaceholders(entry(chosen, key) ?? entry(fallback, key) ?? key, params);
}

/** A translator for the language; an unknown language code speaks Kazakh. */
export function makeTranslator(lang: string): Translate {
  return translatorOver(lang === 'ru' ? dictionaries.ru : dictionaries.kk, dictionaries.kk);
}

/** The locale tag for the platform's date, time and number formatting. */
export function intlLocale(lang: string): 'kk-KZ' | 'ru-RU' {
  return lang === 'kk' ? 'kk-KZ' : 'ru-RU';
}
