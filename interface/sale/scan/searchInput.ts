// The search field's reading of its own input: when a fast run of characters began, the digits
// the physical keys stood for, and what Enter means (a scan appended to typed text, the
// highlighted row, or a code to resolve as scanned or typed).
import { digitFromKeyEvent, pickRepairedCode, type KeyLike } from '../../foundation/input/digitKeys';
import { KEY_GAP_MS, MIN_CODE_LENGTH } from '../../foundation/input/scanBurst';

/** Enter this soon after the last input still belongs to the run. */
export const FIELD_ENTER_MS = 100;
/** A run appended to typed text counts as a scan only after a pause this long. */
export const APPENDED_SCAN_PAUSE_MS = 120;

export interface SearchRun {
  last: number;
  len: number;
  runStart: number;
  gap: number;
}

export const freshRun = (): SearchRun => ({ last: 0, len: 0, runStart: 0, gap: Infinity });

/** One input event of the field with its text `v` at time `now`. */
export function trackInput(run: SearchRun, now: number, v: string): SearchRun {
  let { runStart, gap } = run;
  if (now - run.last > KEY_GAP_MS || v.length < run.len) {
    runStart = Math.min(run.len, v.length);
    gap = run.last === 0 ? Infinity : now - run.last;
  }
  return { last: now, len: v.length, runStart, gap };
}

export function searchDebounceMs(panelOpen: boolean, touch: boolean): number {
  if (panelOpen) return 30;
  return touch ? 400 : 120;
}

/** Digits implied by the keys pressed in the field; null once a key meant no digit. */
export class DigitTracker {
  digits: string | null = '';

  reset(): void {
    this.digits = '';
  }

  key(e: KeyLike): void {
    const digit = digitFromKeyEvent(e);
    if (digit !== null) {
      if (this.digits !== null) this.digits += digit;
      return;
    }
    if ([...e.key].length === 1 || e.key === 'Backspace' || e.key === 'Delete') this.digits = null;
  }
}

export type EnterDecision = { kind: 'appendedScan'; code: string; before: string } | { kind: 'row' } | { kind: 'resolve'; code: string; typed: boolean };

export interface EnterInput {
  value: string;
  digits: string | null;
  run: SearchRun;
  now: number;
  panelOpen: boolean;
  hasHighlightedRow: boolean;
}

export function decideEnter(i: EnterInput): EnterDecision {
  const c = i.digits !== null ? pickRepairedCode(i.value, i.digits) : i.value;
  const run = c.slice(i.run.runStart);
  const before = i.value.slice(0, i.run.runStart);
  const fast = i.now - i.run.last < FIELD_ENTER_MS;
  if (i.panelOpen && before.trim() !== '' && fast && i.run.gap >= APPENDED_SCAN_PAUSE_MS && run.trim().length >= MIN_CODE_LENGTH) {
    return { kind: 'appendedScan', code: run, before };
  }
  if (i.hasHighlightedRow) return { kind: 'row' };
  const scanner = !i.panelOpen && fast && c.trim().length >= MIN_CODE_LENGTH;
  return { kind: 'resolve', code: c, typed: !scanner };
}

/** The run after an appended scan: the typed text stays, the next input starts anew. */
export const runAfterAppendedScan = (before: string): SearchRun => ({ last: 0, len: before.length, runStart: before.length, gap: 0 });
