// @vitest-environment happy-dom
// A page where no worker can start (a bundle without an address of its own, a policy that
// refuses workers) still loads the index module and builds the whole index on its own thread.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CatalogItem } from '../values/catalogItem';

afterEach(() => {
  vi.unstubAllGlobals();
  vi.resetModules();
});

const items: CatalogItem[] = [
  { _id: 'a', name: 'Айран 1 л', barcodes: ['4870001000011'], unit: 'шт', sellPrice: [{ code: 'retail', value: 400 }], weightPlu: null },
  { _id: 'b', name: 'Нан', barcodes: ['4870001000028'], unit: 'шт', sellPrice: [{ code: 'retail', value: 150 }], weightPlu: null },
] as unknown as CatalogItem[];

describe('the index where workers cannot start', () => {
  it('loads and builds on the page when the worker constructor throws', async () => {
    const refused = vi.fn(() => {
      throw new TypeError('Failed to construct URL: Invalid base URL');
    });
    vi.stubGlobal('Worker', refused);
    const { startCatalogIndex } = await import('./catalogIndex');
    const build = startCatalogIndex(items);
    const index = await build.ready;
    expect(refused).toHaveBeenCalled();
    expect(index?.byBarcode.get('4870001000028')?.map((i) => i._id)).toEqual(['b']);
  });
});
