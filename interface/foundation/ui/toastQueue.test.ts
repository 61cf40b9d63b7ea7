import { describe, expect, it, vi } from 'vitest';
import { ToastQueue, toastDuration } from './toastQueue';
import type { ToastClock } from './toastQueue';

/** A clock whose timers fire only when the test advances it. */
function manualClock() {
  let now = 1_000_000;
  let seq = 0;
  const timers = new Map<number, { at: number; fn: () => void }>();
  const clock: ToastClock = {
    now: () => now,
    random: () => 0.5,
    setTimeout: (fn, ms) => {
      timers.set(++seq, { at: now + ms, fn });
      return seq;
    },
    clearTimeout: (h) => void timers.delete(h as number),
  };
  const advance = (ms: number) => {
    now += ms;
    for (const [id, t] of [...timers].sort((a, b) => a[1].at - b[1].at)) {
      if (t.at <= now && timers.delete(id)) t.fn();
    }
  };
  return { clock, advance, pending: () => timers.size };
}

const texts = (q: ToastQueue) => q.toasts.map((t) => t.text);

describe('toast durations', () => {
  it.each([
    { kind: 'info' as const, action: false, ms: 2500 },
    { kind: 'ok' as const, action: false, ms: 2500 },
    { kind: 'error' as const, action: false, ms: 4000 },
    { kind: 'error' as const, action: true, ms: 6000 },
    { kind: 'info' as const, action: true, ms: 6000 },
  ])('$kind with action $action stays $ms ms', ({ kind, action, ms }) => {
    const { clock, advance } = manualClock();
    const q = new ToastQueue(clock);
    q.show('x', kind, action ? { label: 'undo', run: () => {} } : undefined);
    expect(toastDuration(q.toasts[0])).toBe(ms);
    advance(ms - 1);
    expect(q.toasts).toHaveLength(1);
    advance(1);
    expect(q.toasts).toHaveLength(0);
  });
});

describe('ToastQueue', () => {
  it('a third toast pushes the oldest out at once, and its timer goes with it', () => {
    const { clock, advance, pending } = manualClock();
    const q = new ToastQueue(clock);
    q.show('a');
    advance(1);
    q.show('b', 'error');
    advance(1);
    q.show('c', 'ok');
    expect(texts(q)).toEqual(['b', 'c']);
    expect(pending()).toBe(2);
    advance(2500);
    expect(texts(q)).toEqual(['b']);
  });

  it('ids are unique even for toasts of the same millisecond', () => {
    const { clock } = manualClock();
    let r = 0;
    const q = new ToastQueue({ ...clock, random: () => (r += 0.1) });
    q.show('a');
    q.show('b');
    expect(new Set(q.toasts.map((t) => t.id)).size).toBe(2);
  });

  it('an action runs once and removes only its toast', () => {
    const { clock } = manualClock();
    let r = 0;
    const q = new ToastQueue({ ...clock, random: () => (r += 0.1) });
    const run = vi.fn();
    q.show('plain');
    const id = q.show('removed', 'info', { label: 'undo', run });
    q.runAction(id);
    q.runAction(id);
    expect(run).toHaveBeenCalledTimes(1);
    expect(texts(q)).toEqual(['plain']);
  });

  it('dismissActions drops only the toasts with an action', () => {
    const { clock, pending } = manualClock();
    let r = 0;
    const q = new ToastQueue({ ...clock, random: () => (r += 0.1) });
    q.show('undo me', 'info', { label: 'undo', run: () => {} });
    q.show('saved', 'ok');
    q.dismissActions();
    expect(texts(q)).toEqual(['saved']);
    expect(pending()).toBe(1);
  });

  it('tells subscribers every change', () => {
    const { clock, advance } = manualClock();
    const q = new ToastQueue(clock);
    const seen: string[][] = [];
    q.subscribe((l) => seen.push(l.map((t) => t.text)));
    q.show('a');
    advance(2500);
    expect(seen).toEqual([['a'], []]);
  });
});
