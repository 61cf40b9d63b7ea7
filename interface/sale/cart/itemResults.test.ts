import { describe, expect, it } from 'vitest';
import type { SaleLine } from '../../domain/saleRecords';
import { linesAfterItemEdit, type SavedCatalogItem } from './itemResults';

const line = (key: string, itemId: string | undefined, extra: Partial<SaleLine> = {}): SaleLine => ({
  key,
  itemId,
  name: 'Айран',
  unit: 'шт',
  price: 400,
  qty: 1,
  addedAt: 0,
  ...extra,
});
const price = (i: SavedCatalogItem) => i.sellPrice?.[0]?.value ?? 0;
const saved = (id: string): SavedCatalogItem => ({ _id: id, name: 'Айран 1л', unit: 'л', sellPrice: [{ tierCode: 'retail', value: 450 }] });

describe('lines after an item edit', () => {
  it.each<[string, SaleLine[], SavedCatalogItem, string | undefined, Array<Partial<SaleLine>> | null]>([
    [
      'the item’s lines take its name, unit and price',
      [line('a', 'i1'), line('b', 'i2')],
      saved('i1'),
      'i1',
      [
        { itemId: 'i1', name: 'Айран 1л', unit: 'л', price: 450 },
        { itemId: 'i2', name: 'Айран', price: 400 },
      ],
    ],
    ['a hand-set price stays', [line('a', 'i1', { price: 300, priceManual: true })], saved('i1'), 'i1', [{ name: 'Айран 1л', price: 300, priceManual: true }]],
    ['a local line takes the server id', [line('a', 'local-x')], saved('srv-1'), 'local-x', [{ itemId: 'srv-1', name: 'Айран 1л', price: 450 }]],
    ['a line kept offline keeps its local id', [line('a', 'local-x')], saved('local-x'), 'local-x', [{ itemId: 'local-x', name: 'Айран 1л' }]],
    ['lines of other items and free lines are no change', [line('a', 'i2'), line('b', undefined)], saved('i1'), 'i1', null],
  ])('%s', (_name, lines, item, fromId, expected) => {
    const out = linesAfterItemEdit(lines, item, fromId, price);
    if (expected === null) expect(out).toBeNull();
    else expect(out).toMatchObject(expected);
  });
});
