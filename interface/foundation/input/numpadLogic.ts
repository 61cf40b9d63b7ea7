// Number entry on the digit block: what each key does to the value text, and the guard that
// keeps a bar-code scanner's burst of keys out of the number.

export const MAX_DIGITS = 12;
export const MAX_DECIMALS = 3;
/** Keys closer together than this are a scanner, not a person. */
export const SCANNER_GAP_MS = 35;

export type NumpadKey = '0' | '1' | '2' | '3' | '4' | '5' | '6' | '7' | '8' | '9' | '00' | ',' | 'back' | 'reset';

export interface NumpadRules {
  allowDecimal: boolean;
  keepZeros: boolean;
  replace: boolean;
}

function digitCount(text: string): number {
  return text.replace('.', '').length;
}

function decimalCount(text: string): number {
  const dot = text.indexOf('.');
  return dot < 0 ? 0 : text.length - dot - 1;
}

/** The value after one key; null when the key is refused. */
export function applyNumpadKey(value: string, key: NumpadKey, rules: NumpadRules): string | null {
  if (key === 'reset') return '';
  if (key === 'back') return value.slice(0, -1);
  const base = rules.replace ? '' : value;
  if (key === ',') {
    if (!rules.allowDecimal || base.includes('.')) return null;
    return (base === '' ? '0' : base) + '.';
  }
  if (decimalCount(base) >= MAX_DECIMALS || digitCount(base) >= MAX_DIGITS) return null;
  if (base === '0' && !rules.keepZeros) return key;
  return base + key;
}

export type GuardVerdict =
  | { kind: 'handle' }
  /** Swallow the key; `restore` when the value must go back to what it was before the burst. */
  | { kind: 'swallow'; restore?: string; notFound: boolean };

/** Per-numpad guard state: fed every guarded key with its time and the value at that moment. */
export class ScannerGuard {
  private last = Number.NEGATIVE_INFINITY;
  private burst = false;
  private before = '';

  key(now: number, value: string, isEnter: boolean): GuardVerdict {
    const fast = now - this.last < SCANNER_GAP_MS;
    this.last = now;
    if (!fast) {
      this.burst = false;
      this.before = value;
      return { kind: 'handle' };
    }
    const verdict: GuardVerdict = { kind: 'swallow', notFound: isEnter };
    if (!this.burst) {
      this.burst = true;
      verdict.restore = this.before;
    }
    return verdict;
  }
}

/** Guarded keys are the digits, the decimal keys and Enter, Backspace and Delete. */
export function isGuardedKey(key: string, digit: string | null): boolean {
  return digit !== null || key === '.' || key === ',' || key === 'Enter' || key === 'Backspace' || key === 'Delete';
}
