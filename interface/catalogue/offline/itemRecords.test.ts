import { describe, expect, it } from 'vitest';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { localIdResolver } from '../../server/sync/localIds';
import { renameItemIds } from './followLocalIds';
import { applyItemEdits, itemDiff, newItemAsCatalogItem, offlineCatalog, type QueuedDraft } from './itemRecords';

const bread: CatalogItem = { _id: 'i1', name: 'Нан', unit: 'шт', barcodes: ['111'], sellPrice: [{ tierCode: 'retail', value: 150 }], weightPlu: 7 };

describe('itemDiff', () => {
  it.each([
    { name: 'no change', a: { name: 'A', barcodes: ['1'] }, b: { name: 'A', barcodes: ['1'] }, want: null },
    { name: 'a renamed item', a: { name: 'A' }, b: { name: 'B' }, want: { patch: { name: 'B' }, base: { name: 'A' } } },
    { name: 'a cost dropped is not a change', a: { purchasePrice: 450 }, b: {}, want: null },
    { name: 'a cost set to 0 is not a change', a: { purchasePrice: 450 }, b: { purchasePrice: 0 }, want: null },
    { name: 'a new cost is', a: {}, b: { purchasePrice: 300 }, want: { patch: { purchasePrice: 300 }, base: { purchasePrice: null } } },
    { name: 'a PLU removed', a: { weightPlu: 12 }, b: {}, want: { patch: { weightPlu: null }, base: { weightPlu: 12 } } },
    {
      name: 'prices compared as a whole, fields outside the item ignored',
      a: { sellPrice: [{ tierCode: 'retail', value: 1 }], minStock: 1 },
      b: { sellPrice: [{ tierCode: 'retail', value: 2 }], minStock: 5 },
      want: { patch: { sellPrice: [{ tierCode: 'retail', value: 2 }] }, base: { sellPrice: [{ tierCode: 'retail', value: 1 }] } },
    },
  ])('$name', ({ a, b, want }) => {
    expect(itemDiff(a, b)).toEqual(want);
  });
});

describe('the catalogue with queued work', () => {
  it.each([
    {
      name: 'fields of the catalogue copy change in order',
      patches: [{ name: 'X' }, { name: 'Y', unit: 'кг' }],
      want: { name: 'Y', unit: 'кг', weightPlu: 7 },
    },
    { name: 'a null PLU removes it', patches: [{ weightPlu: null }], want: { weightPlu: undefined } },
    { name: 'other fields leave the copy alone', patches: [{ minStock: 3, purchasePrice: 90 }], want: { name: 'Нан', minStock: undefined } },
    { name: 'barcodes and prices are replaced', patches: [{ barcodes: ['222'], sellPrice: [] }], want: { barcodes: ['222'], sellPrice: [] } },
  ])('$name', ({ patches, want }) => {
    const out = applyItemEdits(
      bread,
      patches.map((patch) => ({ patch })),
    );
    for (const [k, v] of Object.entries(want)) expect(out[k as keyof CatalogItem]).toEqual(v);
    expect(bread.name).toBe('Нан');
  });

  it('pending drafts follow the server items, with their own pending edits; synced and rejected ones are not shown', () => {
    const draft = (uuid: string, status: string): QueuedDraft => ({
      uuid,
      at: '2026-03-01T00:00:00.000Z',
      cashierId: 'c1',
      status,
      item: { name: uuid, barcodes: ['9'], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 5 }], weightPlu: 0 },
    });
    const edit = (itemId: string, patch: Record<string, unknown>, status = 'pending') => ({
      uuid: `e-${itemId}`,
      at: '',
      status,
      cashierId: 'c1',
      itemId,
      name: '',
      patch,
    });
    const out = offlineCatalog(
      [bread],
      [draft('local-a', 'pending'), draft('local-b', 'synced'), draft('local-c', 'error')],
      [edit('i1', { name: 'Нан ақ' }), edit('local-a', { unit: 'кг' }), edit('i1', { name: 'ignored' }, 'synced')],
    );
    expect(out.map((i) => [i._id, i.name, i.unit])).toEqual([
      ['i1', 'Нан ақ', 'шт'],
      ['local-a', 'local-a', 'кг'],
    ]);
    // A PLU of 0 means none.
    expect('weightPlu' in newItemAsCatalogItem(draft('local-a', 'pending'))).toBe(false);
    expect(newItemAsCatalogItem(draft('local-a', 'pending')).tags).toEqual([]);
  });
});

describe('local ids', () => {
  const drafts = [
    { uuid: 'local-s', status: 'synced', serverId: 'srv-s' },
    { uuid: 'local-p', status: 'pending' },
    { uuid: 'local-e', status: 'error' },
    { uuid: 'local-n', status: 'synced' },
  ];
  const kept = { 'local-gone': 'srv-gone', 'local-n': 'srv-n', 'local-p': 'srv-stale' };
  it.each([
    { id: 'srv-1', want: 'srv-1' },
    { id: 'local-s', want: 'srv-s' },
    { id: 'local-p', want: null },
    { id: 'local-e', want: undefined },
    { id: 'local-unknown', want: undefined },
    // Drafts dropped by retention, or settled without an id while the id was kept, still resolve.
    { id: 'local-gone', want: 'srv-gone' },
    { id: 'local-n', want: 'srv-n' },
  ])('$id resolves to $want', ({ id, want }) => {
    expect(localIdResolver(drafts, kept)(id)).toBe(want);
  });

  it('renameItemIds rewrites lines, removals and a held session, and nothing else', () => {
    const map = { 'local-a': 'srv-a' };
    const row = {
      id: 'h1',
      lines: [{ key: 'l1', itemId: 'local-a' }, { key: 'l2', itemId: 'i1' }, { key: 'l3' }],
      removals: [{ uuid: 'x', itemId: 'local-a' }],
      session: { id: 's', removals: [{ uuid: 'y', itemId: 'local-a' }] },
    };
    expect(renameItemIds(row, map)).toEqual({
      id: 'h1',
      lines: [{ key: 'l1', itemId: 'srv-a' }, { key: 'l2', itemId: 'i1' }, { key: 'l3' }],
      removals: [{ uuid: 'x', itemId: 'srv-a' }],
      session: { id: 's', removals: [{ uuid: 'y', itemId: 'srv-a' }] },
    });
    expect(row.lines[0].itemId).toBe('local-a');
    expect(renameItemIds({ lines: [{ itemId: 'local-other' }] }, map)).toBeNull();
    expect(renameItemIds({ lines: 'damaged' } as never, map)).toBeNull();
  });
});
