// Administrator key cards: the register keeps only a double hash of each card, so a stolen
// database does not give the card's code. The proof (the single hash) travels with the approval.

import type { AdminKey } from '../domain/adminKey';

/** The key-card code: "77" and 18 digits. */
export const isAdminKeyCard = (code: string): boolean => /^77\d{18}$/.test(code);
/** A one-time approval code from the administrator's phone: "78" and 18 digits. */
export const isOneTimeCode = (code: string): boolean => /^78\d{18}$/.test(code);

/** The prefix the issuing server hashes with; a build setting (VITE_ZOZIZ_KEY_PREFIX). */
export const KEY_CARD_PREFIX: string = import.meta.env?.VITE_ZOZIZ_KEY_PREFIX || 'zoziz-admin-key:';

export type Sha256Hex = (text: string) => Promise<string>;

export const sha256Hex: Sha256Hex = async (text) => {
  const digest = await globalThis.crypto.subtle.digest('SHA-256', new TextEncoder().encode(text));
  return Array.from(new Uint8Array(digest), (b) => b.toString(16).padStart(2, '0')).join('');
};

export function asAdminKeys(list: readonly unknown[] | null | undefined): AdminKey[] {
  return (list ?? []).filter((k): k is AdminKey => typeof k === 'object' && k !== null && typeof (k as AdminKey).check === 'string');
}

export async function checkAdminKeyCard(
  keys: readonly AdminKey[],
  code: string,
  prefix: string = KEY_CARD_PREFIX,
  hash: Sha256Hex = sha256Hex,
): Promise<{ key: AdminKey; proof: string } | null> {
  if (keys.length === 0 || !isAdminKeyCard(code)) return null;
  const proof = await hash(prefix + code);
  const check = await hash(proof);
  const key = keys.find((k) => k.check.toLowerCase() === check);
  return key ? { key, proof } : null;
}
