// The cached catalogue in rows of the SQLite store: written and read back whole, an entry older
// versions kept whole moved once, a whole write cut short leaving the previous catalogue, a
// change writing only the rows it names.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createFakeShell, type FakeShell } from '../../tests/fakeShell/fakeShell';
import { CATALOGUE_VALUES, manyItems } from '../../tests/storeCases/catalogueCases';
import { mergeCatalogChange } from '../../server/refresh/catalogMerge';
import { CATALOG_ROWS_AT_ONCE, CATALOG_ROWS_READ_AT_ONCE, takeRun } from './catalogRows';
import { shareRepeatedParts } from '../values/catalogItem';
import { isDamagedEntry } from './damagedEntry';
import { SqliteStore } from './sqliteStore';
import type { Invoke } from './sqlConnection';

let shell: FakeShell;
beforeEach(() => {
  shell = createFakeShell();
});
afterEach(() => shell.dispose());

const DB = 'sqlite:zoziz.db';
const open = (call: Invoke = (name, args) => shell.invoke(name, args)) => SqliteStore.open({ file: 'zoziz.db', call });

async function raw(query: string, values: unknown[] = []) {
  await shell.invoke('plugin:sql|load', { db: DB });
  return (await shell.invoke('plugin:sql|select', { db: DB, query, values })) as Record<string, unknown>[];
}
const rowCount = async () => Number((await raw('SELECT count(*) AS n FROM catalog_items'))[0].n);
const entryText = async () => String((await raw("SELECT value FROM kv WHERE key='catalog'"))[0]?.value);
const ids = (v: unknown) => ((v as { items: { _id: string }[] }).items ?? []).map((i) => i._id).join(' ');

describe('the catalogue written and read back', () => {
  it.each(CATALOGUE_VALUES)('$name: the same value, its items in rows', async ({ value }) => {
    const store = await open();
    await store.setKV('catalog', value);
    expect(await store.getKV('catalog')).toEqual(JSON.parse(JSON.stringify(value)));
    expect(await rowCount()).toBe((value.items as unknown[]).length);
    expect(JSON.parse(await entryText()).items).toEqual({ rows: expect.any(Number) });
    // A second store on the same database reads the same.
    expect(await (await open()).getKV('catalog')).toEqual(JSON.parse(JSON.stringify(value)));
  });

  it('items over several runs of rows keep their order, and a new write leaves no rows of the old one', async () => {
    const store = await open();
    const items = manyItems(2 * CATALOG_ROWS_AT_ONCE + 7);
    await store.setKV('catalog', { items, rev: 1 });
    expect(await store.getKV('catalog')).toEqual({ items, rev: 1 });
    await store.setKV('catalog', { items: items.slice(0, 3), rev: 2 });
    expect(await store.getKV('catalog')).toEqual({ items: items.slice(0, 3), rev: 2 });
    expect(await rowCount()).toBe(3);
  });

  it('items read over several runs share their equal price entries and tag lists, across the runs', async () => {
    const store = await open();
    const items = manyItems(CATALOG_ROWS_READ_AT_ONCE + 2).map((item, k) => ({
      ...item,
      tags: ['Сүт'],
      sellPrice: [{ tierCode: 'retail', value: k % 2 === 0 ? 400 : 450 }],
    }));
    await store.setKV('catalog', { items, rev: 1 });
    const read = (await store.getKV('catalog')) as { items: typeof items };
    expect(read).toEqual({ items, rev: 1 });
    const [first, last] = [read.items[0], read.items[CATALOG_ROWS_READ_AT_ONCE]];
    expect(last.sellPrice[0]).toBe(first.sellPrice[0]);
    expect(last.tags).toBe(first.tags);
    expect(read.items[1].sellPrice[0]).not.toBe(first.sellPrice[0]);
    // Shared as it was read: the one call every read goes through does not walk the list again
    // (an entry put in afterwards is left as it is).
    read.items[2].sellPrice = [{ tierCode: 'retail', value: 400 }];
    shareRepeatedParts(read.items);
    expect(read.items[2].sellPrice[0]).not.toBe(first.sellPrice[0]);
  });

  it.each([
    ['a list', [1, 2]],
    ['an entry whose items are no list', { items: 'x', at: 'a' }],
    ['null', null],
  ])('%s is kept as it stands, with no rows', async (_, value) => {
    const store = await open();
    await store.setKV('catalog', { items: [{ _id: 'old' }] });
    await store.setKV('catalog', value as never);
    expect(await store.getKV('catalog')).toEqual(value);
    expect(await rowCount()).toBe(0);
  });

  it('a deleted entry takes its rows with it', async () => {
    const store = await open();
    await store.setKV('catalog', { items: manyItems(5) });
    await store.delKV('catalog');
    expect([await store.getKV('catalog'), await rowCount()]).toEqual([null, 0]);
  });

  it('the catalogue is not written among other entries', async () => {
    const store = await open();
    await expect(store.setKVs({ receiptNo: 1, catalog: { items: [] } } as never)).rejects.toThrow('the catalogue is written on its own');
    expect(await store.getKV('receiptNo')).toBeNull();
  });

  it('a row whose text does not parse makes the entry read as damaged', async () => {
    const store = await open();
    await store.setKV('catalog', { items: manyItems(3) });
    await raw("UPDATE catalog_items SET data='{broken' WHERE id='i1'");
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failure = await store.getKV('catalog').catch((e: unknown) => e);
    vi.restoreAllMocks();
    expect(isDamagedEntry(failure)).toBe(true);
  });

  it('a run whose rows come in another order is put back in the order of their numbers', () => {
    const into: unknown[] = [];
    takeRun('[5,"c",2,"a",3,"b"]', 3, into);
    expect(into).toEqual(['a', 'b', 'c']);
  });
});

describe('an entry an older version kept whole', () => {
  const old = {
    items: [
      { _id: 'a', name: 'Нан' },
      { _id: 'b', name: 'Сүт' },
    ],
    priceTiers: [],
    at: 'x',
    at2: 1,
  };

  it('is moved into rows once, when the store opens, and reads the same', async () => {
    await open();
    await raw("INSERT INTO kv(key,value) VALUES('catalog', $1)", [JSON.stringify(old)]);
    const store = await open();
    expect(await rowCount()).toBe(2);
    expect(await store.getKV('catalog')).toEqual(old);
    const moved = await raw('SELECT DISTINCT gen FROM catalog_items');
    await open();
    // Opened again, nothing is moved a second time: the rows are those of the one move.
    expect([await rowCount(), await raw('SELECT DISTINCT gen FROM catalog_items')]).toEqual([2, moved]);
    expect(await (await open()).getKV('catalog')).toEqual(old);
  });

  it('a move that fails is logged, the entry is read whole as before and moved at the next start', async () => {
    await open();
    await raw("INSERT INTO kv(key,value) VALUES('catalog', $1)", [JSON.stringify(old)]);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const failing: Invoke = (name, args) =>
      /INSERT INTO catalog_items/.test(String((args as { query?: unknown }).query)) ? Promise.reject(new Error('disk I/O error')) : shell.invoke(name, args);
    const store = await open(failing);
    expect(error).toHaveBeenCalledWith('[db] перенос каталога в строки', expect.any(Error));
    error.mockRestore();
    expect(await store.getKV('catalog')).toEqual(old);
    expect(await rowCount()).toBe(0);
    await open();
    expect(await rowCount()).toBe(2);
  });

  it('a damaged entry stays as it is stored and reads as damaged', async () => {
    await open();
    await raw("INSERT INTO kv(key,value) VALUES('catalog', '{\"items\":[')");
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const store = await open();
    expect(isDamagedEntry(await store.getKV('catalog').catch((e: unknown) => e))).toBe(true);
    vi.restoreAllMocks();
    expect(await entryText()).toBe('{"items":[');
  });

  it('text written as it came is moved into rows the same way, its later fields winning', async () => {
    const store = await open();
    await store.setKVText('catalog', '{"items":[{"_id":"a"}],"at":"a","at":"b"}');
    expect(await store.getKV('catalog')).toEqual({ items: [{ _id: 'a' }], at: 'b' });
    expect(await rowCount()).toBe(1);
  });
});

describe('a whole write cut short', () => {
  it.each([
    ['after its first run of rows', 1],
    ['as the entry is switched to the new rows', 3],
  ])('%s: the previous catalogue stays, whole, and the next write clears what it left', async (_, failAt) => {
    const store = await open();
    const before = { items: manyItems(4), rev: 1 };
    await store.setKV('catalog', before);
    let written = 0;
    const failing: Invoke = (name, args) => {
      const q = String((args as { query?: unknown }).query);
      if (name === 'plugin:sql|execute' && /^INSERT INTO (catalog_items|kv)/.test(q) && ++written > failAt) return Promise.reject(new Error('disk full'));
      return shell.invoke(name, args);
    };
    const cut = await open(failing);
    await expect(cut.setKV('catalog', { items: manyItems(3 * CATALOG_ROWS_AT_ONCE), rev: 2 })).rejects.toThrow('disk full');
    const again = await open();
    expect(await again.getKV('catalog')).toEqual(before);
    await again.setKV('catalog', { items: manyItems(2), rev: 3 });
    expect(await rowCount()).toBe(2);
  });
});

describe('a change told item by item', () => {
  const item = (id: string, v = 1) => ({ _id: id, v });
  const held = (list: string) => list.split(' ').map((id) => item(id));

  it.each([
    { name: 'a change keeps its place, a deletion goes, a new item is appended', items: 'a b c', changed: ['b', 'd'], deleted: ['a'] },
    { name: 'an item held twice ends up once', items: 'a b a c', changed: ['c'], deleted: [] },
    { name: 'a deletion of an item held twice takes both', items: 'a b a', changed: [], deleted: ['a'] },
    { name: 'a new item the same change deletes is not added', items: 'a', changed: ['z'], deleted: ['z'] },
    { name: 'new items come after the others in their order', items: 'a b', changed: ['y', 'x', 'a'], deleted: [] },
  ])('$name: the rows read back as the merged list', async ({ items, changed, deleted }) => {
    const store = await open();
    await store.setKV('catalog', { items: held(items), rev: 1, etag: 'e' });
    const merge = mergeCatalogChange(held(items), { items: changed.map((id) => item(id, 2)), deleted });
    const named = new Set(changed);
    await store.changeCatalogItems({
      items: merge.items,
      head: { rev: 2 },
      removed: merge.removed,
      doubled: merge.doubled,
      put: merge.items.filter((i) => named.has(i._id)),
    });
    expect(await store.getKV('catalog')).toEqual({ items: merge.items, rev: 2 });
  });

  it('writes the rows of the items named alone, in one transaction with the other fields', async () => {
    const store = await open();
    await store.setKV('catalog', { items: manyItems(50), rev: 1 });
    const before = shell.calls.length;
    await store.changeCatalogItems({ items: [], head: { rev: 2 }, removed: ['i3'], doubled: [], put: [{ _id: 'i7', name: 'жаңа' } as never] });
    const sent = shell.calls.slice(before).filter((c) => c.name === 'plugin:sql|execute');
    expect(sent.map((c) => String(c.args.query).split(' ')[0])).toEqual(['BEGIN', 'DELETE', 'UPDATE', 'INSERT', 'INSERT', 'COMMIT']);
    expect(JSON.stringify(sent.map((c) => c.args.values))).not.toContain('Тауар');
    const read = (await store.getKV('catalog')) as { items: { _id: string; name: string }[] };
    expect([read.items.length, read.items[6].name, read.items.some((i) => i._id === 'i3')]).toEqual([49, 'жаңа', false]);
  });

  it('a change that fails leaves the rows and the entry as they were', async () => {
    const store = await open();
    await store.setKV('catalog', { items: held('a b'), rev: 1 });
    const failing: Invoke = (name, args) =>
      /^INSERT INTO catalog_items/.test(String((args as { query?: unknown }).query)) ? Promise.reject(new Error('disk full')) : shell.invoke(name, args);
    const cut = await open(failing);
    await expect(cut.changeCatalogItems({ items: [], head: { rev: 2 }, removed: ['a'], doubled: [], put: [item('c')] })).rejects.toThrow('disk full');
    expect(await store.getKV('catalog')).toEqual({ items: held('a b'), rev: 1 });
  });

  it.each([
    ['no entry yet', undefined],
    ['an entry kept whole', '{"items":[{"_id":"a"}],"rev":1}'],
  ])('with %s the entry is written whole from the change', async (_, stored) => {
    const store = await open();
    // Put there after the store opened, so it is not moved into rows at start.
    if (stored) await raw("INSERT INTO kv(key,value) VALUES('catalog', $1)", [stored]);
    await store.changeCatalogItems({ items: [item('a', 2), item('b')], head: { rev: 2 }, removed: [], doubled: [], put: [item('b')] });
    expect(await store.getKV('catalog')).toEqual({ items: [item('a', 2), item('b')], rev: 2 });
    expect(ids(await store.getKV('catalog'))).toBe('a b');
  });
});
