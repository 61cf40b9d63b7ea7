import { describe, expect, it } from 'vitest';
import { buildCatalogIndex } from '../../foundation/catalog/catalogIndex';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { SearchField } from './searchField';
import { searchListing } from './searchResults';

const item = (id: string, name: string, barcode: string): CatalogItem =>
  ({ _id: id, name, unit: 'шт', barcodes: [barcode], sellPrice: [{ tierCode: 'retail', value: 100 }] }) as CatalogItem;
const ITEMS = [item('milk', 'Сүт 2,5%', '4870001000017'), item('milk2', 'Сүт ешкі', '4870001000024'), item('bread', 'Нан', '4870001000031')];
const index = buildCatalogIndex(ITEMS);

/** The field over a fake element, clock and timer; each step types, presses or waits. */
function rig(touch = false) {
  let now = 1000;
  let text = '';
  let timer: { at: number; fn: () => void } | null = null;
  const resolved: [string, boolean][] = [];
  const added: string[] = [];
  const field = new SearchField({
    now: () => now,
    touch: () => touch,
    text: () => text,
    setText: (v) => (text = v),
    listing: (q) => searchListing(index, q, { prefixes: new Set() }),
    resolve: (code, typed) => resolved.push([code, typed]),
    add: (i) => added.push(i._id),
    schedule: (fn, ms) => (timer = { at: now + ms, fn }),
    cancel: (h) => {
      if (timer === h) timer = null;
    },
    changed: () => undefined,
  });
  const key = (k: string) =>
    field.onKey({ key: k, code: /^\d$/.test(k) ? `Digit${k}` : 'KeyA', shiftKey: false, ctrlKey: false, altKey: false, metaKey: false });
  const wait = (ms: number) => {
    now += ms;
    if (timer && timer.at <= now) {
      const t = timer;
      timer = null;
      t.fn();
    }
  };
  /** Types `s` a character each `gap` ms, with the key event before each input as a browser sends them. */
  const type = (s: string, gap: number) => {
    for (const ch of s) {
      wait(gap);
      key(ch);
      text += ch;
      field.onInput();
    }
  };
  return { field, resolved, added, key, wait, type, text: () => text };
}

describe('the search field', () => {
  it('opens its list after the pause and Enter adds the first row for a query with letters', () => {
    const r = rig();
    r.type('сүт', 60);
    expect(r.field.view.panelOpen).toBe(false);
    r.wait(120);
    expect(r.field.view).toMatchObject({ panelOpen: true, query: 'сүт' });
    expect(r.field.listing().rows?.map((i) => i._id)).toEqual(['milk', 'milk2']);
    r.key('ArrowDown');
    r.key('Enter');
    expect(r.added).toEqual(['milk2']);
    expect(r.resolved).toEqual([]);
    expect(r.text()).toBe('');
    expect(r.field.view.panelOpen).toBe(false);
  });

  it('arrow keys stay within the list', () => {
    const r = rig();
    r.type('сүт', 150);
    r.wait(120);
    for (const k of ['ArrowDown', 'ArrowDown', 'ArrowDown']) r.key(k);
    expect(r.field.view.highlight).toBe(1);
    for (const k of ['ArrowUp', 'ArrowUp']) r.key(k);
    expect(r.field.view.highlight).toBe(0);
  });

  it.each<[string, (r: ReturnType<typeof rig>) => void, [string, boolean][]]>([
    ['a scan into the closed field resolves as scanned', (r) => r.type('4870001000017', 3), [['4870001000017', false]]],
    ['digits typed slowly resolve as typed', (r) => r.type('4870', 200), [['4870', true]]],
    [
      'a scan after typed text in the open list sells the code alone',
      (r) => {
        r.type('нан', 150);
        r.wait(200);
        r.type('4870001000024', 3);
      },
      [['4870001000024', false]],
    ],
  ])('%s', (_name, act, want) => {
    const r = rig();
    act(r);
    r.wait(5);
    r.key('Enter');
    expect(r.resolved).toEqual(want);
  });

  it('keeps the typed text after an appended scan, for the cashier to go on', () => {
    const r = rig();
    r.type('нан', 150);
    r.wait(200);
    r.type('4870001000024', 3);
    r.key('Enter');
    expect(r.text()).toBe('нан');
    expect(r.field.view).toMatchObject({ panelOpen: true, query: 'нан' });
  });

  it('shows no list for an exact barcode: Enter takes it', () => {
    const r = rig();
    r.type('4870001000031', 200);
    r.wait(200);
    expect(r.field.listing().rows).toBeNull();
  });

  it('Escape empties the field and closes the panel', () => {
    const r = rig();
    r.type('нан', 150);
    r.wait(200);
    r.key('Escape');
    expect(r.text()).toBe('');
    expect(r.field.view).toEqual({ query: '', panelOpen: false, highlight: -1 });
  });

  it('in touch mode a tap opens the panel, emptying the field keeps it, a tap on the empty field closes it', () => {
    const r = rig(true);
    r.field.tap();
    expect(r.field.view.panelOpen).toBe(true);
    r.type('сүт', 150);
    r.wait(30);
    expect(r.field.view.query).toBe('сүт');
    r.field.clear();
    expect(r.field.view.panelOpen).toBe(true);
    r.field.tap();
    expect(r.field.view.panelOpen).toBe(false);
  });
});
