import { describe, expect, it } from 'vitest';
import { ScannerGuard, applyNumpadKey } from './numpadLogic';
import type { NumpadKey, NumpadRules } from './numpadLogic';

const rules = (r: Partial<NumpadRules> = {}): NumpadRules => ({ allowDecimal: true, keepZeros: false, replace: false, ...r });

describe('applyNumpadKey', () => {
  it.each<{ name: string; value: string; key: NumpadKey; r?: Partial<NumpadRules>; want: string | null }>([
    { name: 'comma on empty gives 0.', value: '', key: ',', want: '0.' },
    { name: 'second comma refused', value: '0.', key: ',', want: null },
    { name: 'comma when decimals are off', value: '12', key: ',', r: { allowDecimal: false }, want: null },
    { name: 'fourth decimal refused', value: '12.345', key: '6', want: null },
    { name: 'third decimal taken', value: '12.34', key: '5', want: '12.345' },
    { name: 'thirteenth digit refused', value: '123456789012', key: '3', want: null },
    { name: 'point not counted as a digit', value: '12345678901.', key: '2', want: '12345678901.2' },
    { name: '00 counts as one press', value: '12345678901', key: '00', want: '1234567890100' },
    { name: 'leading zero replaced', value: '0', key: '7', want: '7' },
    { name: 'leading zero kept for a PIN', value: '0', key: '7', r: { keepZeros: true }, want: '07' },
    { name: '0 then 00 with decimals off', value: '0', key: '00', r: { allowDecimal: false }, want: '00' },
    { name: 'replace starts from empty', value: '15', key: '3', r: { replace: true }, want: '3' },
    { name: 'replace with comma', value: '15', key: ',', r: { replace: true }, want: '0.' },
    { name: 'replace ignores the old limits', value: '12.345', key: '6', r: { replace: true }, want: '6' },
    { name: 'backspace', value: '12.3', key: 'back', want: '12.' },
    { name: 'backspace on empty', value: '', key: 'back', want: '' },
    { name: 'reset', value: '12.3', key: 'reset', want: '' },
    { name: 'zero after a point', value: '0.', key: '0', want: '0.0' },
  ])('$name', ({ value, key, r, want }) => expect(applyNumpadKey(value, key, rules(r))).toBe(want));
});

describe('ScannerGuard', () => {
  type Step = { at: number; value: string; enter?: boolean };
  const run = (steps: Step[]) => {
    const g = new ScannerGuard();
    return steps.map((s) => g.key(s.at, s.value, !!s.enter));
  };

  it.each([
    { gap: 34, fast: true },
    { gap: 35, fast: false },
    { gap: 36, fast: false },
  ])('a key $gap ms after the last is fast: $fast', ({ gap, fast }) => {
    const [, second] = run([
      { at: 1000, value: '' },
      { at: 1000 + gap, value: '1' },
    ]);
    expect(second.kind === 'swallow').toBe(fast);
  });

  it('a burst restores the value before its first key once, swallows the rest and beeps on Enter', () => {
    const verdicts = run([
      { at: 0, value: '5' }, // a person typed 5 earlier
      { at: 500, value: '5' }, // the scan's first digit: handled as a key, value becomes 54
      { at: 510, value: '54' },
      { at: 520, value: '5' },
      { at: 530, value: '5', enter: true },
    ]);
    expect(verdicts).toEqual([
      { kind: 'handle' },
      { kind: 'handle' },
      { kind: 'swallow', restore: '5', notFound: false },
      { kind: 'swallow', notFound: false },
      { kind: 'swallow', notFound: true },
    ]);
  });

  it('a slow key after a burst ends it and is handled', () => {
    const verdicts = run([
      { at: 0, value: '' },
      { at: 10, value: '4' },
      { at: 200, value: '' },
      { at: 210, value: '9' },
    ]);
    expect(verdicts.map((v) => v.kind)).toEqual(['handle', 'swallow', 'handle', 'swallow']);
    expect(verdicts[3]).toEqual({ kind: 'swallow', restore: '', notFound: false });
  });

  it('a person typing 100 ms apart is never a scanner', () => {
    const steps = Array.from({ length: 13 }, (_, i) => ({ at: i * 100, value: '1'.repeat(i) }));
    expect(run(steps).every((v) => v.kind === 'handle')).toBe(true);
  });
});
