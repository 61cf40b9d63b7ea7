import { describe, expect, it } from 'vitest';
import { intlLocale, makeTranslator } from './translate';
import type { TranslationParams } from './translate';
import { kk } from './kk';
import { ru } from './ru';

describe('makeTranslator', () => {
  it.each<{ name: string; lang: string; key: string; params: TranslationParams | undefined; want: string }>([
    { name: 'Russian text', lang: 'ru', key: 'retry', params: undefined, want: 'Повторить' },
    { name: 'Kazakh text', lang: 'kk', key: 'retry', params: undefined, want: 'Қайталау' },
    { name: 'unknown language speaks Kazakh', lang: 'en', key: 'retry', params: undefined, want: 'Қайталау' },
    { name: 'key in neither dictionary is itself', lang: 'ru', key: 'noSuchKeyAnywhere', params: undefined, want: 'noSuchKeyAnywhere' },
    { name: 'inherited object names are not texts', lang: 'ru', key: 'toString', params: undefined, want: 'toString' },
    { name: 'placeholder filled', lang: 'kk', key: 'selectItem', params: { name: 'Құрт «Ақ»' }, want: 'Таңдау: Құрт «Ақ»' },
    { name: 'no parameters leave the placeholder', lang: 'kk', key: 'selectItem', params: undefined, want: 'Таңдау: {name}' },
    { name: 'missing parameter leaves the placeholder', lang: 'ru', key: 'selectItem', params: { other: 'x' }, want: 'Выбрать: {name}' },
    { name: 'number written without grouping', lang: 'ru', key: 'appVersion', params: { v: 1500 }, want: 'Orvanta Касса, версия 1500' },
    { name: 'fractional number as plain text', lang: 'kk', key: 'appVersion', params: { v: 0.5 }, want: 'Orvanta Касса, 0.5 нұсқасы' },
    { name: 'replacement text with $ patterns is literal', lang: 'ru', key: 'lineRemoved', params: { name: "$& $1 $'" }, want: "Удалено: $& $1 $'" },
  ])('$name', ({ lang, key, params, want }) => {
    expect(makeTranslator(lang)(key, params)).toBe(want);
  });

  it('falls back to Kazakh for a key only Kazakh has', () => {
    const kkOnly = kk as Record<string, string>;
    const ruDict = ru as Record<string, string>;
    const key = '__kkOnlyProbe';
    kkOnly[key] = 'тек қазақша';
    try {
      expect(key in ruDict).toBe(false);
      expect(makeTranslator('ru')(key)).toBe('тек қазақша');
    } finally {
      delete kkOnly[key];
    }
  });

  it('replaces every occurrence of a repeated placeholder, in any order', () => {
    const kkDict = kk as Record<string, string>;
    const key = '__twiceProbe';
    kkDict[key] = '{a} + {b} = {a}{b}, {a}';
    try {
      expect(makeTranslator('kk')(key, { b: 2, a: 'x' })).toBe('x + 2 = x2, x');
    } finally {
      delete kkDict[key];
    }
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
