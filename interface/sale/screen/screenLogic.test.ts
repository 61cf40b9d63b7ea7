// @vitest-environment happy-dom
import { describe, expect, it, vi } from 'vitest';
import { CartTableWindow, HEADER_HEIGHT, ROW_HEIGHT, atBottom, geometryFor, scrollForRow } from './cartTableWindow';
import { installFunctionKeys, type FunctionKeyAction } from './functionKeys';
import { clockText, untilNextMinute } from './saleClock';
import { usesQuickLayout } from './layoutChoice';

describe('the cart table window', () => {
  const classic = geometryFor(false);

  it.each([
    // lines, scrollTop, view height → virtual, first, end
    [79, 0, 600, false, 0, 79],
    [80, 0, 600, true, 0, 18],
    [81, 0, 600, true, 0, 18],
    [1000, 0, 600, true, 0, 18],
    // 30,000 px down: the window top snaps to 4 rows (29,768), then 8 rows either side.
    [1000, 30_000, 600, true, 479, 506],
    [1000, 1000 * ROW_HEIGHT, 600, true, 991, 1000],
  ])('%i lines scrolled to %i in a %i px view', (lines, top, height, virtual, first, end) => {
    const w = new CartTableWindow(classic);
    w.view(top, height);
    const r = w.range(lines);
    expect([r.virtual, r.first, r.end]).toEqual([virtual, first, end]);
    // The spacers and the rendered rows always add up to the whole table.
    expect(r.before + (r.end - r.first) * ROW_HEIGHT + r.after).toBe(lines * ROW_HEIGHT);
  });

  it('moves only when the scroll crosses a step of four rows or the view is resized', () => {
    const w = new CartTableWindow(classic);
    expect(w.view(0, 600)).toBe(true);
    expect(w.view(4 * ROW_HEIGHT - 1, 600)).toBe(false);
    expect(w.view(4 * ROW_HEIGHT, 600)).toBe(true);
    expect(w.view(4 * ROW_HEIGHT, 500)).toBe(true);
  });

  it('uses the taller rows and no header in the quick layout', () => {
    expect(geometryFor(true)).toEqual({ rowHeight: 92, headerHeight: 0 });
    expect(geometryFor(false)).toEqual({ rowHeight: 61, headerHeight: HEADER_HEIGHT });
  });

  const box = (scrollTop: number, clientHeight = 610, count = 100) => ({ scrollTop, clientHeight, scrollHeight: count * ROW_HEIGHT + HEADER_HEIGHT });
  it.each([
    ['the last line goes to the bottom', 99, box(0), 100 * ROW_HEIGHT + HEADER_HEIGHT - 610],
    ['the last line already at the bottom stays', 99, box(100 * ROW_HEIGHT + HEADER_HEIGHT - 610), null],
    ['a line above the view comes to its top', 10, box(2000), 10 * ROW_HEIGHT],
    ['a line below the view comes to its bottom, header included', 20, box(0), 21 * ROW_HEIGHT + HEADER_HEIGHT - 610],
    ['a line in view does not scroll', 3, box(0), null],
    ['an unknown line does not scroll', -1, box(0), null],
  ])('%s', (_what, index, b, to) => {
    expect(scrollForRow(index, 100, b, classic)).toBe(to);
  });

  it('counts a view within 2 px of the end as at the bottom', () => {
    expect(atBottom({ scrollTop: 398, clientHeight: 100, scrollHeight: 500 })).toBe(true);
    expect(atBottom({ scrollTop: 397, clientHeight: 100, scrollHeight: 500 })).toBe(false);
  });
});

describe('the function keys', () => {
  const setup = (dialogOpen = false) => {
    const target = new EventTarget();
    const run = vi.fn<(a: FunctionKeyAction) => void>();
    const open = { now: dialogOpen };
    const stop = installFunctionKeys(target as unknown as Window, { dialogOpen: () => open.now, run });
    const press = (key: string, repeat = false) => {
      const e = new KeyboardEvent('keydown', { key, repeat, cancelable: true });
      target.dispatchEvent(e);
      return e.defaultPrevented;
    };
    return { run, press, open, stop };
  };

  it('maps each key to its action and prevents its default', () => {
    const { run, press } = setup();
    const keys = ['F2', 'F3', 'F4', 'F6', 'F7', 'F8', 'F9', 'F12'];
    expect(keys.map((k) => press(k))).toEqual(keys.map(() => true));
    expect(run.mock.calls.map((c) => c[0])).toEqual(['quick', 'universal', 'hold', 'discount', 'bulk', 'receipts', 'search', 'pay']);
  });

  it('leaves other keys alone', () => {
    const { run, press } = setup();
    expect([press('F5'), press('F1'), press('a'), press('Enter')]).toEqual([false, false, false, false]);
    expect(run).not.toHaveBeenCalled();
  });

  it('does nothing while a dialog is open', () => {
    const { run, press, open } = setup(true);
    press('F12');
    press('F4');
    expect(run).not.toHaveBeenCalled();
    open.now = false;
    press('F12');
    expect(run).toHaveBeenCalledTimes(1);
  });

  it('acts once for a key held down, and not after it is removed', () => {
    const { run, press, stop } = setup();
    press('F4');
    expect([press('F4', true), press('F12'), press('F12', true), press('F12', true)]).toEqual([true, true, true, true]);
    expect(run.mock.calls.map((c) => c[0])).toEqual(['hold', 'pay']);
    stop();
    press('F12');
    expect(run).toHaveBeenCalledTimes(2);
  });
});

describe('the sale clock', () => {
  it.each([
    [Date.UTC(2026, 2, 9, 7, 5, 0), 60_050],
    [Date.UTC(2026, 2, 9, 7, 5, 59, 990), 60],
    [Date.UTC(2026, 2, 9, 7, 5, 30), 30_050],
  ])('at %i repaints in %i ms', (now, ms) => {
    expect(untilNextMinute(now)).toBe(ms);
  });

  it.each([['kk' as const], ['ru' as const]])('shows two-digit hours, minutes, day and month in %s', (lang) => {
    const at = new Date(2026, 2, 9, 7, 5);
    expect(clockText(at, lang)).toEqual({ time: '07:05', date: '09.03' });
  });
});

describe('the layout choice', () => {
  it.each([
    ['quick', true, false, true],
    ['quick', true, true, true],
    ['quick', false, true, false],
    ['quick', false, false, true],
    ['classic', true, false, false],
    [undefined, true, false, false],
  ])('%s, desktop %s, coarse pointer %s → quick %s', (layout, desktop, coarse, quick) => {
    expect(usesQuickLayout(layout, desktop, coarse)).toBe(quick);
  });
});
