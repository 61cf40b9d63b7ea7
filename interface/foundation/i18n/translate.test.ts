import { describe, expect, it } from 'vitest';
import { intlLocale, makeTranslator, translatorOver } from './translate';
import type { TranslationParams } from './translate';

interface Case {
  name: string;
  lang: string;
  key: string;
  params?: TranslationParams;
  want: string;
}

describe('makeTranslator', () => {
  it.each<Case>([
    { name: 'Russian text', lang: 'ru', key: 'retry', want: 'Повторить' },
    { name: 'Kazakh text', lang: 'kk', key: 'retry', want: 'Қайталау' },
    { name: 'unknown language speaks Kazakh', lang: 'en', key: 'retry', want: 'Қайталау' },
    { name: 'key in neither dictionary is itself', lang: 'ru', key: 'noSuchKeyAnywhere', want: 'noSuchKeyAnywhere' },
    { name: 'inherited object names are not texts', lang: 'ru', key: 'toString', want: 'toString' },
    { name: 'placeholder filled', lang: 'kk', key: 'selectItem', params: { name: 'Құрт «Ақ»' }, want: 'Таңдау: Құрт «Ақ»' },
    { name: 'no parameters leave the placeholder', lang: 'kk', key: 'selectItem', want: 'Таңдау: {name}' },
    { name: 'missing parameter leaves the placeholder', lang: 'ru', key: 'selectItem', params: { other: 'x' }, want: 'Выбрать: {name}' },
    { name: 'number written without grouping', lang: 'ru', key: 'appVersion', params: { v: 1500 }, want: 'Orvanta Касса, версия 1500' },
    { name: 'fractional number as plain text', lang: 'kk', key: 'appVersion', params: { v: 0.5 }, want: 'Orvanta Касса, 0.5 нұсқасы' },
    { name: 'replacement patterns in a value are literal', lang: 'ru', key: 'lineRemoved', params: { name: "$& $1 $'" }, want: "Удалено: $& $1 $'" },
    {
      name: 'several placeholders, each its own value',
      lang: 'ru',
      key: 'waText',
      params: { shop: 'Береке', no: 17, sum: '1 500 ₸', url: 'u' },
      want: 'Береке: электронный чек №17 на 1 500 ₸\nu',
    },
  ])('$name', ({ lang, key, params, want }) => {
    expect(makeTranslator(lang)(key, params)).toBe(want);
  });
});

describe('translatorOver', () => {
  const fallback = { both: 'fallback both', onlyFallback: 'only in fallback', twice: 'x' };
  const chosen = { both: 'chosen both', twice: '{a} + {b} = {a}{b}, {a}' };
  const t = translatorOver(chosen, fallback);

  it.each<Omit<Case, 'lang'>>([
    { name: 'chosen entry wins', key: 'both', want: 'chosen both' },
    { name: 'missing entry falls back', key: 'onlyFallback', want: 'only in fallback' },
    { name: 'missing in both is the key', key: 'nowhere', want: 'nowhere' },
    { name: 'a repeated placeholder is replaced everywhere', key: 'twice', params: { b: 2, a: 'x' }, want: 'x + 2 = x2, x' },
  ])('$name', ({ key, params, want }) => {
    expect(t(key, params)).toBe(want);
  });
});

describe('intlLocale', () => {
  it.each([
    ['kk', 'kk-KZ'],
    ['ru', 'ru-RU'],
    ['en', 'ru-RU'],
    ['', 'ru-RU'],
  ])('%s → %s', (lang, want) => {
    expect(intlLocale(lang)).toBe(want);
  });
});
