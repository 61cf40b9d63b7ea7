// A key-value entry whose stored text is not JSON. The desktop store refuses to read it as missing:
// a damaged counter or link taken for an absent one would restart numbering or unlink the register.
import type { KvKey } from './types';

export class DamagedEntryError extends Error {
  readonly key: string;

  constructor(key: string) {
    super(`Запись «${key}» в базе кассы повреждена`);
    this.name = 'DamagedEntryError';
    this.key = key;
  }
}

export function isDamagedEntry(e: unknown): e is DamagedEntryError {
  return e instanceof DamagedEntryError;
}

/**
 * Reads an entry the register can rebuild (a copy of server data the next download replaces, a
 * marker): a damaged one counts as missing and is logged. Other failures pass.
 */
export async function readCopy<T>(read: () => Promise<T | null>, key: KvKey): Promise<T | null> {
  try {
    return await read();
  } catch (e) {
    if (!isDamagedEntry(e)) throw e;
    console.error(`[db] kv "${key}": повреждено, будет записано заново`);
    return null;
  }
}

/**
 * A stored counter: missing (or null) is 0; anything but a whole number from 0 up is damaged, so
 * the caller refuses to count on rather than start again from 1.
 */
export function counterValue(key: KvKey, stored: unknown): number {
  if (stored === null || stored === undefined) return 0;
  if (typeof stored === 'number' && Number.isSafeInteger(stored) && stored >= 0) return stored;
  // A number kept as its digits still counts.
  if (typeof stored === 'string' && /^\d{1,15}$/.test(stored)) return Number(stored);
  throw new DamagedEntryError(key);
}
