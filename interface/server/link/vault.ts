// Sealed secrets: a value kept in the store as { sealed: "<kind>:<blob>" } through the shell's
// protected storage. Values written plain by older versions are sealed again when read.
import { invoke, isDesktop } from '../../foundation/platform/shell';
import type { KvStore } from '../shop/kvStore';

export interface SealedValue {
  sealed: string;
}

/** The key-value entries kept sealed as a whole. */
export type SealedKey = 'cashierTokens' | 'pendingUnlinks';

export interface Vault {
  kind: string;
  protect(data: string): Promise<string>;
  unprotect(blob: string): Promise<string>;
}

export class VaultError extends Error {
  constructor(message: string) {
    super(message);
    this.name = 'VaultError';
  }
}

const NOTHING_TO_DECRYPT = 'vault: nothing to decrypt with';

let vaultPromise: Promise<Vault | null> | null = null;
let resealed = false;

async function askVault(): Promise<Vault | null> {
  if (!isDesktop()) return null;
  let kind: unknown;
  try {
    kind = await invoke('vault_kind');
  } catch {
    return null;
  }
  if (typeof kind !== 'string' || kind === '') return null;
  return {
    kind,
    protect: (data) => invoke('vault_protect', { data }),
    unprotect: (blob) => invoke('vault_unprotect', { blob }),
  };
}

/** The shell's vault, asked once per run. */
export function getVault(): Promise<Vault | null> {
  vaultPromise ??= askVault();
  return vaultPromise;
}

/** Forgets the vault answer, so that a new shell is asked again (tests start one per case). */
export function forgetVault(): void {
  vaultPromise = null;
  resealed = false;
}

export function isSealed(value: unknown): value is SealedValue {
  return typeof value === 'object' && value !== null && typeof (value as SealedValue).sealed === 'string';
}

/** The sealed form of the value's JSON text; null without a vault; rejects when protecting fails. */
export async function seal(value: unknown): Promise<SealedValue | null> {
  const vault = await getVault();
  if (!vault) return null;
  const blob = await vault.protect(JSON.stringify(value));
  return { sealed: `${vault.kind}:${blob}` };
}

export async function unseal<T = unknown>(value: SealedValue): Promise<T> {
  const vault = await getVault();
  const text = value.sealed;
  const colon = text.indexOf(':');
  if (!vault || colon < 0 || text.slice(0, colon) !== vault.kind) throw new VaultError(NOTHING_TO_DECRYPT);
  let plain: string;
  try {
    plain = await vault.unprotect(text.slice(colon + 1));
  } catch (e) {
    throw new VaultError(e instanceof Error ? e.message : String(e));
  }
  try {
    return JSON.parse(plain) as T;
  } catch (e) {
    throw new VaultError(e instanceof Error ? e.message : String(e));
  }
}

/** Never the secret itself: only what went wrong. */
function warnNotSealed(key: string, e?: unknown): void {
  const why = e === undefined ? 'no vault' : e instanceof Error ? e.message : String(e);
  console.warn(`[vault] ${key} not stored: cannot seal (${why})`);
}

/** Stores the value sealed; when it cannot be sealed nothing is written. Answers whether it was stored. */
export async function writeSealedKV(store: KvStore, key: SealedKey, value: unknown): Promise<boolean> {
  let sealedValue: SealedValue | null;
  try {
    sealedValue = await seal(value);
  } catch (e) {
    warnNotSealed(key, e);
    return false;
  }
  if (!sealedValue) {
    warnNotSealed(key);
    return false;
  }
  await store.setKV(key, sealedValue);
  return true;
}

/** A missing or unopenable entry gives null; a plain entry is answered and sealed in place. */
export async function readSealedKV<T = unknown>(store: KvStore, key: SealedKey): Promise<T | null> {
  const value: unknown = await store.getKV(key);
  if (value === null || value === undefined) return null;
  if (isSealed(value)) {
    try {
      return await unseal<T>(value);
    } catch {
      return null;
    }
  }
  if (await writeSealedKV(store, key, value)) resealed = true;
  return value as T;
}

export function markResealed(): void {
  resealed = true;
}

/** Whether anything was sealed again since the last question; clears the flag. */
export function takeResealFlag(): boolean {
  const was = resealed;
  resealed = false;
  return was;
}
