// The item editors' scanner guard: keys closer together than a person types are a scanner's
// burst. Inside an editor's form every such key is swallowed unless it goes to the barcodes input,
// so a scan into the name or a price leaves at most its first character there.
import { keyBurstMs } from './itemRules';

export class KeyBurst {
  private last = Number.NEGATIVE_INFINITY;

  /** Feeds one key pressed at `now` (ms); true when it comes too soon after the previous key. */
  tooSoon(now: number): boolean {
    const fast = now - this.last < keyBurstMs;
    this.last = now;
    return fast;
  }
}

/** The attribute that marks the barcodes input, which the guard spares. */
export const BARCODES_INPUT = 'data-barcodes-input';

export function isBarcodesInput(target: EventTarget | null): boolean {
  return !!target && typeof (target as Element).hasAttribute === 'function' && (target as Element).hasAttribute(BARCODES_INPUT);
}
