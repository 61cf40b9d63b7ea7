import { describe, expect, it } from 'vitest';
import type { CatalogItem } from '../values/catalogItem';
import {
  buildCatalogIndex,
  CatalogSearch,
  decodeWeightBarcode,
  ean13CheckDigit,
  filterQuickSections,
  findByBarcode,
  findByPlu,
  foldForSearch,
  looksLikeLink,
  parseScalePrefixes,
  type QuickSection,
} from './index';

let seq = 0;
function item(name: string, barcodes: string[] = [], over: Partial<CatalogItem> = {}): CatalogItem {
  seq += 1;
  return { _id: `i${seq}`, name, unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 100 }], barcodes, ...over };
}
const names = (items: CatalogItem[]) => items.map((i) => i.name);

describe('folding', () => {
  it.each([
    ['ҚАНТ', 'кант'],
    ['Ёлка Әже Ғалым Ңңң Өрік Ұн Үй Һ Ірімшік', 'елка аже галым ннн орик ун уй х иримшик'],
    ['Milk 3.2% ж', 'milk 3.2% ж'],
  ])('%j → %j', (text, folded) => {
    expect(foldForSearch(text)).toBe(folded);
  });
});

describe('index and code lookups', () => {
  const shared1 = item('Су А', ['4870001000017']);
  const shared2 = item('Су Б', [' 4870001000017 ', '4870001000017']);
  const empty = item('Бос', ['', '  ']);
  const ean = item('Импорт', ['0012345678905']);
  const upc = item('UPC', ['123456789012']);
  const plu7 = item('Сүт', ['2000007'], { weightPlu: 7, unit: 'кг' });
  const plu7b = item('Екінші', [], { weightPlu: 7 });
  const plu0 = item('Нөл', [], { weightPlu: 0 });
  const index = buildCatalogIndex([shared1, shared2, empty, ean, upc, plu7, plu7b, plu0]);

  it.each([
    ['4870001000017', [shared1, shared2]],
    ['', []],
    ['012345678905', [ean]],
    ['0123456789012', [upc]],
    ['123456789012', [upc]],
    ['999', []],
  ])('findByBarcode(%j)', (code, expected) => {
    expect(findByBarcode(index, code)).toEqual(expected);
  });

  it('indexes each item once per code and keeps the stored codes for search', () => {
    expect(index.byBarcode.get('4870001000017')).toHaveLength(2);
    expect(index.entries.codes(1)).toBe(' 4870001000017 \n4870001000017');
  });

  it.each([
    ['7', plu7],
    ['007', plu7],
    ['000007', plu7],
    ['0000007', null],
    ['0', null],
    ['7a', null],
    ['', null],
  ])('findByPlu(%j)', (text, expected) => {
    expect(findByPlu(index, text)).toBe(expected);
  });
});

describe('scale prefixes', () => {
  const range = (a: number, b: number) => Array.from({ length: b - a + 1 }, (_, i) => String(a + i).padStart(2, '0'));
  it.each([
    [undefined, range(20, 29)],
    [null, range(20, 29)],
    ['21,25-27', ['21', '25', '26', '27']],
    ['', ['00']],
    ['2-3, x, 5-x', ['02', '03', '05']],
    ['29-20', []],
    [' 98 - 120 ', ['98', '99']],
    [21, ['21']],
  ])('parseScalePrefixes(%j)', (setting, expected) => {
    expect([...parseScalePrefixes(setting as string | null | undefined)]).toEqual(expected);
  });
});

describe('weight barcodes', () => {
  it.each([
    ['210058701250', 7],
    ['400638133393', 1],
    ['000000000000', 0],
  ])('ean13CheckDigit(%s) = %s', (digits, check) => {
    expect(ean13CheckDigit(digits)).toBe(check);
  });

  const kg = item('Шұжық', ['2100587'], { unit: 'кг' });
  const grams = item('Шафран', ['2200001'], { unit: 'г' });
  const index = buildCatalogIndex([kg, grams]);
  const prefixes = parseScalePrefixes('20-29');
  const withCheck = (d12: string) => d12 + ean13CheckDigit(d12);

  it.each([
    ['kilograms from grams', '2100587012507', { item: kg, qty: 1.25 }],
    ['an item sold by the gram takes the grams', withCheck('220000100350'), { item: grams, qty: 350 }],
    ['wrong check digit', '2100587012508', null],
    ['prefix outside the set', withCheck('190058701250'), null],
    ['zero grams', withCheck('210058700000'), null],
    ['unknown item code', withCheck('210058801250'), null],
    ['too short', '210058701250', null],
    ['not digits', '21005870125a7', null],
  ])('%s', (_name, code, expected) => {
    expect(decodeWeightBarcode(index, code, prefixes)).toEqual(expected);
  });
});

describe('web links', () => {
  it.each([
    ['https://kaspi.kz/pay', true],
    ['HTTP://EXAMPLE.COM', true],
    ['httpsЖ..kaspi.kz', true],
    ['WWW.shop.kz', true],
    ['qr.kaspi.kz/abc?x=1', true],
    ['4870001000017', false],
    ['сүт 2.5%', false],
    ['kaspi.kz', false],
  ])('%j → %s', (text, link) => {
    expect(looksLikeLink(text)).toBe(link);
  });
});

describe('name search', () => {
  it('folds Kazakh letters and case', () => {
    const index = buildCatalogIndex([item('Кант'), item('кант ақ'), item('Шай')]);
    expect(names(CatalogSearch(index, 'қант'))).toEqual(['Кант', 'кант ақ']);
  });

  it('puts names starting with the first word first, every word required', () => {
    const index = buildCatalogIndex([item('Ақ сүт'), item('Сүт ақ 1 л'), item('Сүт қара')]);
    expect(names(CatalogSearch(index, '  сүт ақ '))).toEqual(['Сүт ақ 1 л', 'Ақ сүт']);
    expect(CatalogSearch(index, '   ')).toEqual([]);
  });

  it('stops once the first group is full', () => {
    const items = [item('x нан'), ...Array.from({ length: 50 }, (_, i) => item(`нан ${i}`))];
    const found = CatalogSearch(buildCatalogIndex(items), 'нан');
    expect(found).toHaveLength(40);
    expect(names(found)).toEqual(Array.from({ length: 40 }, (_, i) => `нан ${i}`));
  });

  it('caps the second group at the limit', () => {
    const items = Array.from({ length: 12 }, (_, i) => item(`ақ нан ${i}`));
    expect(CatalogSearch(buildCatalogIndex(items), 'нан', 8)).toHaveLength(8);
  });

  const coded = item('Сусын', ['4870123456789']);
  const plu = item('Алма', [], { weightPlu: 123 });
  const named = item('123 дүкен');
  const index = buildCatalogIndex([coded, named, plu]);
  it.each([
    ['three digits search the codes', '123', {}, [named, coded]],
    ['two digits never do', '48', {}, []],
    ['barcode part switched off', '4870123', { barcodePart: false }, []],
    ['PLU hit comes first, once', '123', { pluFirst: true }, [plu, named, coded]],
    ['PLU hit alone within the limit', '123', { pluFirst: true, limit: 1 }, [plu]],
  ])('%s', (_name, query, opts: { limit?: number; pluFirst?: boolean; barcodePart?: boolean }, expected) => {
    expect(CatalogSearch(index, query, opts.limit, opts.pluFirst, opts.barcodePart)).toEqual(expected);
  });
});

describe('quick sections', () => {
  const all: QuickSection = { _id: 'a', name: 'A', itemIds: [] };
  const empty = { _id: 'b', name: 'B', itemIds: [], pointIds: [] };
  const here = { _id: 'c', name: 'C', itemIds: [], pointIds: ['p1', 'p2'] };
  const there = { _id: 'd', name: 'D', itemIds: [], pointIds: ['p3'] };
  const sections: QuickSection[] = [all, empty, here, there];
  it.each<[string | null, QuickSection[]]>([
    [null, sections],
    ['p2', [all, empty, here]],
    ['p9', [all, empty]],
  ])('point %j', (point, expected) => {
    expect(filterQuickSections(sections, point)).toEqual(expected);
  });
});
