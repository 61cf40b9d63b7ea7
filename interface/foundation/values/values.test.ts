import { describe, expect, it } from 'vitest';
import {
  defaultTierCode,
  formatDateTime,
  formatMoney,
  formatMoneyPlain,
  formatQty,
  isGramUnit,
  isMeasuredUnit,
  isWeightUnit,
  lineSum,
  newUuid,
  priceForTier,
  round2,
  round3,
  shareRepeatedParts,
  TIER_PALETTE,
  tierColour,
  uuidFromBytes,
  zozizVersion,
} from './index';
import type { CatalogItem } from './catalogItem';

const NBSP = '\u00a0';

describe('rounding follows the doubles, halves toward +∞', () => {
  it.each([
    [0.35 * 1.5, 0.52],
    [1.005, 1],
    [2.675, 2.68],
    [1.255, 1.25],
    [10.005, 10.01],
    [0.125, 0.13],
    [-0.125, -0.12],
    [-1.005, -1],
  ])('round2(%s) = %s', (input, expected) => {
    expect(round2(input)).toBe(expected);
  });

  it.each([
    [0.0005, 0.001],
    [-0.0005, 0],
    [1.2345, 1.235],
    [2.0004, 2],
  ])('round3(%s) = %s', (input, expected) => {
    expect(round3(input)).toBe(expected);
  });

  it.each([-0.004, -0.0001, -0])('never gives −0 (%s)', (input) => {
    expect(Object.is(round2(input), 0)).toBe(true);
    expect(Object.is(round3(input / 10), 0)).toBe(true);
  });

  it('lineSum rounds price × quantity', () => {
    expect(lineSum({ price: 199.99, qty: 3 })).toBe(599.97);
  });
});

describe('money and quantity texts', () => {
  it.each([
    [0, '0 ₸'],
    [12, '12 ₸'],
    [2345.5, `2${NBSP}345,5 ₸`],
    [7654321.891, `7${NBSP}654${NBSP}321,89 ₸`],
    [-150.25, '-150,25 ₸'],
    [-0.004, '0 ₸'],
  ])('formatMoney(%s) = %j', (amount, text) => {
    expect(formatMoney(amount)).toBe(text);
  });

  it('formatMoneyPlain drops the sign', () => {
    expect(formatMoneyPlain(2345.5)).toBe(`2${NBSP}345,5`);
  });

  it.each([
    [0.1235, '0,124'],
    [1.5, '1,5'],
    [3, '3'],
  ])('formatQty(%s) = %j', (qty, text) => {
    expect(formatQty(qty)).toBe(text);
  });

  it('formatDateTime writes local day, month, year, hour and minute', () => {
    const iso = '2026-01-05T03:04:00.000Z';
    const d = new Date(iso);
    const p = (n: number) => String(n).padStart(2, '0');
    expect(formatDateTime(iso)).toBe(`${p(d.getDate())}.${p(d.getMonth() + 1)}.${d.getFullYear()}, ${p(d.getHours())}:${p(d.getMinutes())}`);
    expect(formatDateTime('not a time')).toBe('not a time');
  });
});

describe('identifiers', () => {
  it('formats 16 random bytes as a version 4 UUID', () => {
    const bytes = Uint8Array.from({ length: 16 }, (_, i) => (i === 6 || i === 8 ? 0xff : i * 17));
    expect(uuidFromBytes(bytes)).toBe('00112233-4455-4f77-bf99-aabbccddeeff');
  });

  it('uses the platform generator when there is one, random bytes otherwise', () => {
    expect(newUuid({ randomUUID: () => 'platform', getRandomValues: (a) => a })).toBe('platform');
    const fallback = newUuid({ getRandomValues: (a) => a.fill(0) });
    expect(fallback).toBe('00000000-0000-4000-8000-000000000000');
    expect(newUuid()).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });
});

describe('price tiers', () => {
  const tiers = [
    { code: 'wholesale', name: 'Опт' },
    { code: 'retail', name: 'Розница', isDefault: true },
    { code: 'dealer', name: 'Дилер' },
  ];

  it.each([
    [[], 'retail'],
    [
      [
        { code: 'a', name: 'A' },
        { code: 'b', name: 'B' },
      ],
      'a',
    ],
    [tiers, 'retail'],
  ])('defaultTierCode(%j) = %s', (list, code) => {
    expect(defaultTierCode(list)).toBe(code);
  });

  it.each([
    ['retail', null],
    ['wholesale', TIER_PALETTE[0]],
    ['dealer', TIER_PALETTE[1]],
    ['unknown', TIER_PALETTE[0]],
  ])('tierColour(%s)', (code, colour) => {
    expect(tierColour(tiers, code)).toEqual(colour);
  });

  it('cycles the palette after six tiers', () => {
    const many = Array.from({ length: 8 }, (_, i) => ({ code: `t${i}`, name: `T${i}` }));
    expect(tierColour(many, 't7')).toEqual(TIER_PALETTE[0]);
  });

  const item = {
    sellPrice: [
      { tierCode: 'wholesale', value: 90 },
      { tierCode: 'retail', value: 100 },
    ],
  };
  it.each([
    [item, 'wholesale', 'retail', 90],
    [item, 'dealer', 'retail', 100],
    [{ sellPrice: [{ tierCode: 'wholesale', value: 90 }] }, 'dealer', 'retail', 90],
    [{ sellPrice: [] }, 'retail', 'retail', 0],
  ])('priceForTier(%j, %s, %s) = %s', (it_, tier, def, price) => {
    expect(priceForTier(it_, tier, def)).toBe(price);
  });
});

describe("a catalogue's repeated parts made one value each", () => {
  const text = JSON.stringify([
    {
      _id: 'a',
      name: 'Нан',
      unit: 'шт',
      tags: ['Нан', 'Нан'],
      sellPrice: [
        { tierCode: 'retail', value: 180 },
        { tierCode: 'dealer', value: 150.5 },
      ],
    },
    { _id: 'b', name: 'Сүт', unit: 'шт', tags: ['Нан', 7], sellPrice: [{ tierCode: 'retail', value: 400 }, null, { value: 1 }] },
    { _id: 'c', name: 'Ет', unit: 'кг', sellPrice: 'retail' },
    {
      _id: 'd',
      name: 'Нан 2',
      tags: ['Нан', 'Нан'],
      sellPrice: [
        { tierCode: 'retail', value: 180 },
        { tierCode: 'retail', value: 180, note: 'акция' },
      ],
    },
    { _id: 'e', name: 'Қант', tags: ['Нан\u0000Нан'], sellPrice: [{ tierCode: '180', value: 0 }] },
    null,
  ]);

  it('leaves every item as it was, odd shapes included, and again when run twice', () => {
    const items = JSON.parse(text) as never[];
    shareRepeatedParts(items);
    expect(JSON.stringify(items)).toBe(text);
    shareRepeatedParts(items);
    expect(JSON.stringify(items)).toBe(text);
  });

  it('shares equal price entries and tag lists, frozen, and nothing that differs', () => {
    const items = JSON.parse(text) as CatalogItem[];
    shareRepeatedParts(items);
    const [a, , , d, e] = items;
    expect(d.sellPrice[0]).toBe(a.sellPrice[0]);
    expect(d.tags).toBe(a.tags);
    // An entry with a field of its own, and texts that only join alike, stay apart.
    expect(d.sellPrice[1]).not.toBe(a.sellPrice[0]);
    expect(Object.isFrozen(d.sellPrice[1])).toBe(false);
    expect(e.tags).not.toBe(a.tags);
    expect(Object.isFrozen(a.sellPrice[0]) && Object.isFrozen(a.tags)).toBe(true);
    // A write meant for one item cannot reach the others.
    expect(() => {
      (d.sellPrice[0] as { value: number }).value = 1;
    }).toThrow(TypeError);
    expect(a.sellPrice[0].value).toBe(180);
  });

  it('walks a list once: a second call leaves it as the first left it', () => {
    const items = JSON.parse(text) as CatalogItem[];
    shareRepeatedParts(items);
    items[3].sellPrice = [{ tierCode: 'retail', value: 180 }];
    shareRepeatedParts(items);
    expect(items[3].sellPrice[0]).not.toBe(items[0].sellPrice[0]);
    expect(Object.isFrozen(items[3].sellPrice[0])).toBe(false);
    // Another list of the same items is walked.
    shareRepeatedParts([...items]);
    expect(Object.isFrozen(items[3].sellPrice[0])).toBe(true);
  });
});

describe('units', () => {
  it.each([
    ['кг', true, true, false],
    ['КГ.', true, true, false],
    ['кг ', true, true, false],
    ['kgs', false, false, false],
    ['г', true, true, true],
    ['G.', true, true, true],
    ['л', true, false, false],
    ['мл', true, false, false],
    ['m', true, false, false],
    ['шт', false, false, false],
    ['', false, false, false],
  ])('%j: measured %s, weight %s, grams %s', (unit, measured, weight, grams) => {
    expect([isMeasuredUnit(unit), isWeightUnit(unit), isGramUnit(unit)]).toEqual([measured, weight, grams]);
  });
});

it('the version text depends on the build', () => {
  expect(zozizVersion(true)).toBe('0.4.36');
  expect(zozizVersion(false)).toBe('1.0.13m');
});
