// Random UUID version 4 as lower-case 8-4-4-4-12 text.

export interface UuidCrypto {
  randomUUID?: () => string;
  getRandomValues(array: Uint8Array): Uint8Array;
}

/** Formats 16 random bytes as a version 4 UUID (the bytes are copied, not changed). */
export function uuidFromBytes(random: Uint8Array): string {
  const b = Uint8Array.from(random.subarray(0, 16));
  b[6] = (b[6] & 0x0f) | 0x40;
  b[8] = (b[8] & 0x3f) | 0x80;
  const hex = Array.from(b, (x) => x.toString(16).padStart(2, '0')).join('');
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`;
}

/** A new UUID from the platform generator, or from 16 cryptographically random bytes. */
export function newUuid(source: UuidCrypto = globalThis.crypto): string {
  if (typeof source.randomUUID === 'function') return source.randomUUID();
  return uuidFromBytes(source.getRandomValues(new Uint8Array(16)));
}
