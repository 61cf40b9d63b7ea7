// A localStorage stand-in for logic tests: the Web Storage interface over a Map, with an optional
// quota so a test can make a write fail as a full browser storage does.
export class MemoryStorage implements Storage {
  private readonly items = new Map<string, string>();
  /** Characters of keys and values allowed in all; past it setItem throws QuotaExceededError. */
  quota = Infinity;

  get length(): number {
    return this.items.size;
  }

  key(index: number): string | null {
    return [...this.items.keys()][index] ?? null;
  }

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    let used = key.length + String(value).length;
    for (const [k, v] of this.items) if (k !== key) used += k.length + v.length;
    if (used > this.quota) throw new DOMException('the quota has been exceeded', 'QuotaExceededError');
    this.items.set(key, String(value));
  }

  removeItem(key: string): void {
    this.items.delete(key);
  }

  clear(): void {
    this.items.clear();
  }

  [name: string]: unknown;
}
