// Keyboard-wedge scans: a run of keys less than 50 ms apart ended by an Enter less than 50 ms
// after the last key, at least 6 characters long. A pure tracker; each screen listens for keys its
// own way and feeds them here.
export const KEY_GAP_MS = 50;
export const MIN_CODE_LENGTH = 6;

export interface BurstKey {
  key: string;
  ctrlKey?: boolean;
  metaKey?: boolean;
  altKey?: boolean;
}

export class ScanBurst {
  private run = '';
  private last = -Infinity;

  reset(): void {
    this.run = '';
    this.last = -Infinity;
  }

  /** Feeds one key at time `now`; answers the code when this key is the Enter that ends a scan. */
  key(e: BurstKey, now: number): string | null {
    const fast = now - this.last < KEY_GAP_MS;
    this.last = now;
    if (e.key === 'Enter') {
      const run = this.run;
      this.run = '';
      return fast && run.length >= MIN_CODE_LENGTH ? run : null;
    }
    if ([...e.key].length === 1) this.run = fast ? this.run + e.key : e.key;
    return null;
  }
}
