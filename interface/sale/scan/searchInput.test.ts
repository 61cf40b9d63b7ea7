import { describe, expect, it } from 'vitest';
import { DigitTracker, decideEnter, freshRun, searchDebounceMs, trackInput, type SearchRun } from './searchInput';
import { NameSuggestions, type SuggestionOffer } from './nameSuggestions';

/** Types `text` into the field one character per `gap` ms from `start`, on top of `base`. */
function type(run: SearchRun, base: string, text: string, start: number, gap: number): { run: SearchRun; value: string; at: number } {
  let value = base;
  let at = start;
  for (const ch of text) {
    value += ch;
    run = trackInput(run, at, value);
    at += gap;
  }
  return { run, value, at: at - gap };
}

describe('the search field', () => {
  it.each<[string, () => ReturnType<typeof decideEnter>, object]>([
    [
      'a fast run into the closed field is a scan, letters and all',
      () => {
        const r = type(freshRun(), '', 'мол123', 1000, 5);
        return decideEnter({ value: r.value, digits: null, run: r.run, now: r.at + 20, panelOpen: false, hasHighlightedRow: false });
      },
      { kind: 'resolve', code: 'мол123', typed: false },
    ],
    [
      'slow typing then Enter is typed text',
      () => {
        const r = type(freshRun(), '', 'мол', 1000, 200);
        return decideEnter({ value: r.value, digits: null, run: r.run, now: r.at + 300, panelOpen: true, hasHighlightedRow: false });
      },
      { kind: 'resolve', code: 'мол', typed: true },
    ],
    [
      'typed text, a pause, then a scan: the scan alone is sold',
      () => {
        const typed = type(freshRun(), '', 'нан', 1000, 200);
        const r = type(typed.run, typed.value, '4870001000017', typed.at + 500, 5);
        return decideEnter({ value: r.value, digits: null, run: r.run, now: r.at + 10, panelOpen: true, hasHighlightedRow: true });
      },
      { kind: 'appendedScan', code: '4870001000017', before: 'нан' },
    ],
    [
      'the highlighted row wins over typed text',
      () => {
        const r = type(freshRun(), '', 'сүт', 1000, 200);
        return decideEnter({ value: r.value, digits: null, run: r.run, now: r.at + 500, panelOpen: true, hasHighlightedRow: true });
      },
      { kind: 'row' },
    ],
    [
      'the physical digits replace a scan typed under another layout',
      () => {
        const r = type(freshRun(), '', 'әіңғүұ', 1000, 5);
        return decideEnter({ value: r.value, digits: '234567', run: r.run, now: r.at + 10, panelOpen: false, hasHighlightedRow: false });
      },
      { kind: 'resolve', code: '234567', typed: false },
    ],
  ])('%s', (_n, run, decision) => {
    expect(run()).toEqual(decision);
  });

  it('deleting text starts a new run where the text now ends', () => {
    let run = trackInput(freshRun(), 1000, 'abc');
    run = trackInput(run, 1010, 'ab');
    expect(run).toMatchObject({ runStart: 2, gap: 10 });
  });

  it('the digit tracker follows the physical keys until a key means no digit', () => {
    const tracker = new DigitTracker();
    const key = (code: string, k: string) => ({ code, key: k, shiftKey: false, ctrlKey: false, altKey: false, metaKey: false });
    tracker.key(key('Digit4', 'ә'));
    tracker.key(key('Numpad8', '8'));
    tracker.key(key('ShiftLeft', 'Shift'));
    expect(tracker.digits).toBe('48');
    tracker.key(key('KeyA', 'ф'));
    expect(tracker.digits).toBeNull();
    tracker.reset();
    expect(tracker.digits).toBe('');
  });

  it.each([
    [true, false, 30],
    [false, true, 400],
    [false, false, 120],
  ])('debounce with the panel open %s, touch %s: %s ms', (open, touch, ms) => {
    expect(searchDebounceMs(open, touch)).toBe(ms);
  });
});

describe('name suggestions', () => {
  function rig(answer: () => Promise<string[]>, fits = true) {
    let now = 0;
    const offers: SuggestionOffer[] = [];
    let asked = 0;
    const s = new NameSuggestions({
      now: () => now,
      source: (code) => {
        asked++;
        return answer().then((names) => {
          now += code === 'slow' ? 2_000 : 100;
          return names;
        });
      },
      enabled: () => true,
      stillFits: () => fits,
      offer: (o) => void offers.push(o),
    });
    return { s, offers, asked: () => asked };
  }

  it('offers names in time and asks the server once per code', async () => {
    const r = rig(async () => ['Сүт', 'Айран']);
    await r.s.suggestNames('k1', '4870');
    await r.s.suggestNames('k2', '4870');
    expect(r.offers).toEqual([
      { key: 'k1', code: '4870', names: ['Сүт', 'Айран'] },
      { key: 'k2', code: '4870', names: ['Сүт', 'Айран'] },
    ]);
    expect(r.asked()).toBe(1);
  });

  it.each<[string, () => Promise<string[]>, string, boolean]>([
    ['a late answer is cached, not offered', async () => ['x'], 'slow', true],
    ['a failed request is ignored', async () => Promise.reject(new Error('offline')), '1', true],
    ['an empty list offers nothing', async () => [], '1', true],
    ['the line changed meanwhile', async () => ['x'], '1', false],
  ])('%s', async (_n, answer, code, fits) => {
    const r = rig(answer, fits);
    await r.s.suggestNames('k', code);
    expect(r.offers).toEqual([]);
  });
});
