// Keys of the offline PIN cache. The key depends on the device token, so a cache made under one
// link never matches after re-linking.

const encoder = new TextEncoder();

function hex(bytes: ArrayBuffer): string {
  return Array.from(new Uint8Array(bytes), (b) => b.toString(16).padStart(2, '0')).join('');
}

export const PIN_KEY_ITERATIONS = 150_000;

/** "k2:" and PBKDF2-HMAC-SHA-256 of the PIN, salted with "<device token>:<cashier id>". */
export async function pinCacheKey(pin: string, deviceToken: string, cashierId: string): Promise<string> {
  const material = await crypto.subtle.importKey('raw', encoder.encode(pin), 'PBKDF2', false, ['deriveBits']);
  const bits = await crypto.subtle.deriveBits(
    { name: 'PBKDF2', hash: 'SHA-256', salt: encoder.encode(`${deviceToken}:${cashierId}`), iterations: PIN_KEY_ITERATIONS },
    material,
    256,
  );
  return `k2:${hex(bits)}`;
}

/** The key older registers stored: SHA-256 of "<device token>:<cashier id>:<PIN>". */
export async function legacyPinKey(pin: string, deviceToken: string, cashierId: string): Promise<string> {
  return hex(await crypto.subtle.digest('SHA-256', encoder.encode(`${deviceToken}:${cashierId}:${pin}`)));
}
