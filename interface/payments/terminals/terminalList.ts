// The saved card-terminal list (key-value entry "terminals"): tokens sealed at rest, every write
// on one promise chain so that a payment's token refresh, the settings screen's save, start-up
// re-sealing and the moves of the list when the register leaves or rejoins a shop never
// overwrite each other, whichever part of the page makes them.
import type { KvStore } from '../../server/shop/kvStore';
import { restoreParkedTerminals } from '../../server/link/leaveShop';
import { resealTerminalSecrets } from '../../server/link/terminalSecrets';
import { isSealed, seal, unseal } from '../../server/link/vault';
import type { StoredTerminal } from '../../domain/storedTerminal';
import type { TerminalConfig } from './types';

export const TERMINALS_KEY = 'terminals';
const PARKED_PREFIX = 'terminals:' as const;

type Stored = StoredTerminal;

function warnTokensDropped(name: string, e?: unknown): void {
  const why = e === undefined ? 'no vault' : e instanceof Error ? e.message : String(e);
  console.warn(`[vault] terminal ${name}: tokens not stored, cannot seal (${why})`);
}

/** The stored form: tokens taken out and sealed together; without a seal they are not written. */
export async function toStoredTerminal(t: TerminalConfig): Promise<Stored> {
  const { token, refreshToken, secrets: _old, ...rest } = t;
  if (!token && !refreshToken) return rest;
  try {
    const secrets = await seal({ token, refreshToken });
    if (secrets) return { ...rest, secrets };
    warnTokensDropped(t.name);
  } catch (e) {
    warnTokensDropped(t.name, e);
  }
  return rest;
}

const TEXT_FIELDS = ['bankId', 'serial', 'token', 'refreshToken', 'tokenExp', 'pin'] as const;

/** A stored entry the drivers can use: who it is, which protocol, where it listens. */
function isStoredTerminal(v: Stored): v is Stored & TerminalConfig {
  return (
    typeof v.id === 'string' &&
    (v.provider === 'halyk' || v.provider === 'kaspi') &&
    typeof v.name === 'string' &&
    typeof v.host === 'string' &&
    typeof v.port === 'number' &&
    (v.secure === undefined || typeof v.secure === 'boolean') &&
    TEXT_FIELDS.every((k) => v[k] === undefined || typeof v[k] === 'string')
  );
}

/**
 * The loaded form: `secrets` opened and put back as the two tokens; an unopenable one is dropped.
 * Null for an entry no driver could use (no id, an unknown provider, no address).
 */
export async function fromStoredTerminal(raw: Stored): Promise<TerminalConfig | null> {
  if (!isStoredTerminal(raw)) return null;
  const { secrets, ...t } = raw;
  if (!isSealed(secrets)) return t;
  try {
    const open = await unseal<{ token?: unknown; refreshToken?: unknown }>(secrets);
    if (typeof open?.token === 'string') t.token = open.token;
    if (typeof open?.refreshToken === 'string') t.refreshToken = open.refreshToken;
  } catch {
    // Sealed on another machine or damaged: the terminal comes back without its link.
  }
  return t;
}

function expiryMs(t: TerminalConfig | undefined): number {
  const ms = t?.tokenExp ? Date.parse(t.tokenExp) : NaN;
  return Number.isNaN(ms) ? -Infinity : ms;
}

/**
 * A list saved from a screen that loaded it earlier may carry tokens that a payment has refreshed
 * since (and whose refresh token the terminal has already replaced): the newer link wins.
 */
function keepNewerTokens(next: TerminalConfig, stored: TerminalConfig | undefined): TerminalConfig {
  if (!next.secure || !stored || expiryMs(stored) <= expiryMs(next)) return next;
  const kept: TerminalConfig = { ...next, tokenExp: stored.tokenExp };
  for (const k of ['token', 'refreshToken', 'pin'] as const) {
    if (stored[k] !== undefined) kept[k] = stored[k];
    else delete kept[k];
  }
  return kept;
}

/** Runs a step after every earlier one of the chain; its failure goes to its caller only. */
export type ListChain = <T>(step: () => Promise<T>) => Promise<T>;

export function newListChain(): ListChain {
  let tail: Promise<unknown> = Promise.resolve();
  return <T>(step: () => Promise<T>) => {
    const result = tail.then(step);
    tail = result.catch(() => undefined);
    return result;
  };
}

/** The page's one chain of terminal-list writes: one store, one list, one order of writes. */
export const onTerminalListChain: ListChain = newListChain();

export class TerminalList {
  /** `chain` apart from the page's only where a test plays a second register process. */
  constructor(
    private readonly store: KvStore,
    readonly onChain: ListChain = onTerminalListChain,
  ) {}

  async load(): Promise<TerminalConfig[]> {
    const raw = await this.store.getKV(TERMINALS_KEY);
    if (!Array.isArray(raw)) return [];
    const list: TerminalConfig[] = [];
    for (const item of raw) {
      const t = item && typeof item === 'object' ? await fromStoredTerminal(item) : null;
      if (t) list.push(t);
      else console.warn('[terminals] a saved terminal that names no usable terminal is left out');
    }
    return list;
  }

  private async write(list: TerminalConfig[]): Promise<void> {
    const stored: Stored[] = [];
    for (const t of list) stored.push(await toStoredTerminal(t));
    await this.store.setKV(TERMINALS_KEY, stored);
  }

  /** The settings screen's save of the whole list. */
  save(list: TerminalConfig[]): Promise<void> {
    return this.onChain(async () => {
      const current = new Map((await this.load()).map((t) => [t.id, t]));
      await this.write(list.map((t) => keepNewerTokens(t, current.get(t.id))));
    });
  }

  /** Merges the fields into the saved terminal with the same id; answers it, or null when absent. */
  patch(terminal: Pick<TerminalConfig, 'id'>, fields: Partial<TerminalConfig>): Promise<TerminalConfig | null> {
    return this.onChain(async () => {
      const list = await this.load();
      const at = list.findIndex((t) => t.id === terminal.id);
      if (at < 0) return null;
      list[at] = { ...list[at], ...fields };
      await this.write(list);
      return list[at];
    });
  }

  /** Start-up: a list still holding tokens in the open is written again sealed. */
  sealSecrets(): Promise<boolean> {
    return this.onChain(() => resealTerminalSecrets(this.store));
  }

  /** Leaving a shop: its list waits under "terminals:" + shop id. */
  park(shopId: string | null): Promise<void> {
    return this.onChain(async () => {
      const stored = await this.store.getKV(TERMINALS_KEY);
      if (shopId && Array.isArray(stored) && stored.length > 0) await this.store.setKV(`${PARKED_PREFIX}${shopId}`, stored);
      await this.store.delKV(TERMINALS_KEY);
    });
  }

  /** A shop became current: its parked list comes back unless a list is already set. */
  restore(shopId: string): Promise<void> {
    return restoreParkedTerminals(this.store, shopId, this.onChain);
  }
}

/** Start-up: the list re-sealed on the page's chain; true when it was written sealed. */
export function sealTerminalSecrets(store: KvStore): Promise<boolean> {
  return new TerminalList(store).sealSecrets();
}

/** A shop became current: its parked list back, on the page's chain. */
export function restoreTerminals(store: KvStore, shopId: string): Promise<void> {
  return new TerminalList(store).restore(shopId);
}
