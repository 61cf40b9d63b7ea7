import { describe, expect, it } from 'vitest';
import { ScanBurst } from './scanBurst';

describe('scanner bursts', () => {
  const feed = (keys: [string, number][]) => {
    const burst = new ScanBurst();
    return keys.map(([key, at]) => burst.key({ key }, at)).filter((c) => c !== null);
  };
  const typedAt = (text: string, start: number, gap: number): [string, number][] => [...text].map((k, i) => [k, start + i * gap]);
  it.each<[string, [string, number][], string[]]>([
    ['a fast run of 13 and Enter', [...typedAt('4870001000017', 0, 10), ['Enter', 130]], ['4870001000017']],
    ['5 characters are too few', [...typedAt('48700', 0, 10), ['Enter', 50]], []],
    ['an Enter 50 ms after the last key is typing', [...typedAt('487000', 0, 10), ['Enter', 100]], []],
    ['a pause starts a new run', [...typedAt('12', 0, 10), ...typedAt('345678', 200, 10), ['Enter', 260]], ['345678']],
    ['Shift only counts for the timing', [['4', 0], ['Shift', 10], ...typedAt('87000', 20, 10), ['Enter', 70]], ['487000']],
    ['slow typing never scans', [...typedAt('4870001', 0, 120), ['Enter', 900]], []],
  ])('%s', (_n, keys, codes) => {
    expect(feed(keys)).toEqual(codes);
  });
});
