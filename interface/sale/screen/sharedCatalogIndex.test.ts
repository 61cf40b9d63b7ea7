import { afterEach, describe, expect, it } from 'vitest';
import { sameThreadWorker } from '../../foundation/catalog/catalogIndex';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { dropSharedCatalogIndex, sharedCatalogIndex } from './sharedCatalogIndex';

const item = (id: string, barcode: string): CatalogItem => ({
  _id: id,
  name: `Тауар ${id}`,
  unit: 'шт',
  barcodes: [barcode],
  sellPrice: [{ tierCode: 'retail', value: 100 }],
});
const opts = { startWorker: sameThreadWorker, sliceMs: 1 };

afterEach(() => dropSharedCatalogIndex());

describe('the catalogue index kept between the log-in and the sale screen', () => {
  it('is one build for one item list, and a new one for another list, which stops the old', async () => {
    const first = [item('milk', '4870001000017'), item('bread', '4870001000024')];
    const ahead = sharedCatalogIndex(first, opts);
    expect(sharedCatalogIndex(first, opts)).toBe(ahead);
    expect((await ahead.ready)?.byBarcode.get('4870001000017')?.map((i) => i._id)).toEqual(['milk']);

    // The same goods in a new list (a refresh) are another catalogue: its own index.
    const second = [item('tea', '4870001000031'), item('milk', '4870001000099')];
    const next = sharedCatalogIndex(second, opts);
    expect(next).not.toBe(ahead);
    const built = await next.ready;
    expect([built?.byBarcode.get('4870001000017'), built?.byBarcode.get('4870001000099')?.map((i) => i._id), built?.byId.get('bread')]).toEqual([
      undefined,
      ['milk'],
      undefined,
    ]);
    expect(sharedCatalogIndex(second, opts)).toBe(next);
  });

  it('a build replaced before it is done ends without an index', async () => {
    const many = Array.from({ length: 5000 }, (_, i) => item(`i${i}`, String(4870000000000 + i)));
    const slow = sharedCatalogIndex(many, opts);
    sharedCatalogIndex([item('tea', '4870001000031')], opts);
    expect(await slow.ready).toBeNull();
  });

  it('after it is let go, the same list is built anew', async () => {
    const items = [item('milk', '4870001000017')];
    const ahead = sharedCatalogIndex(items, opts);
    dropSharedCatalogIndex();
    expect(await ahead.ready).toBeNull();
    const again = sharedCatalogIndex(items, opts);
    expect(again).not.toBe(ahead);
    expect((await again.ready)?.byId.get('milk')?._id).toBe('milk');
  });
});
