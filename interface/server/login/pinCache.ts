// The offline PIN cache: "cashiers" maps a PIN key to the cashier who signed in with that PIN;
// "cashierTokens" (sealed) maps the same key to that cashier's token.
import type { KvStore } from '../shop/kvStore';
import { legacyPinKey, pinCacheKey } from './pinKey';
import { readSealedKV, writeSealedKV } from '../link/vault';
import { StepChain } from '../shop/stepChain';
import type { CashierRecord } from '../api/records';

export const CASHIERS_KEY = 'cashiers';
export const CASHIER_TOKENS_KEY = 'cashierTokens';

type CashierMap = Record<string, CashierRecord>;
type TokenMap = Record<string, string>;

export interface CachedPin {
  key: string;
  cashier: CashierRecord;
  token?: string;
}

function asMap<T>(v: unknown): Record<string, T> {
  return v && typeof v === 'object' && !Array.isArray(v) ? { ...(v as Record<string, T>) } : {};
}

/**
 * One chain for every cache object of the page: a log-in and the cashier-list prune each hold
 * their own, and their read-modify-write steps must still never overwrite each other's.
 */
const pinCacheChain = new StepChain();

/** The cache's updates run one after another on one chain, so no update overwrites another's. */
export class PinCache {
  private readonly chain = pinCacheChain;

  constructor(private readonly store: KvStore) {}

  async readCashiers(): Promise<CashierMap> {
    return asMap<CashierRecord>(await this.store.getKV(CASHIERS_KEY).catch(() => null));
  }

  /** An unreadable token map counts as empty. */
  async readTokens(): Promise<TokenMap> {
    return asMap<string>(await readSealedKV(this.store, CASHIER_TOKENS_KEY).catch(() => null));
  }

  private async write(cashiers: CashierMap, tokens: TokenMap): Promise<void> {
    await this.store.setKV(CASHIERS_KEY, cashiers);
    await writeSealedKV(this.store, CASHIER_TOKENS_KEY, tokens);
  }

  private static dropCashier(cashiers: CashierMap, tokens: TokenMap, id: string): boolean {
    let dropped = false;
    for (const key of Object.keys(cashiers)) {
      if (cashiers[key]?.id === id) {
        delete cashiers[key];
        delete tokens[key];
        dropped = true;
      }
    }
    return dropped;
  }

  /** After an online log-in: this cashier's old entries go, the new PIN key takes the record and token. */
  async storeLogin(key: string, cashier: CashierRecord, token?: string): Promise<void> {
    return this.chain.run(async () => {
      const cashiers = await this.readCashiers();
      const tokens = await this.readTokens();
      PinCache.dropCashier(cashiers, tokens, cashier.id);
      cashiers[key] = cashier;
      if (typeof token === 'string' && token) tokens[key] = token;
      await this.write(cashiers, tokens);
    });
  }

  async removeCashier(id: string): Promise<void> {
    return this.chain.run(async () => {
      const cashiers = await this.readCashiers();
      const tokens = await this.readTokens();
      if (PinCache.dropCashier(cashiers, tokens, id)) await this.write(cashiers, tokens);
    });
  }

  /** Every cached entry of this cashier takes the new record. */
  async replaceRecord(cashier: CashierRecord): Promise<void> {
    return this.chain.run(async () => {
      const cashiers = await this.readCashiers();
      let changed = false;
      for (const key of Object.keys(cashiers)) {
        if (cashiers[key]?.id === cashier.id) {
          cashiers[key] = cashier;
          changed = true;
        }
      }
      if (changed) await this.store.setKV(CASHIERS_KEY, cashiers);
    });
  }

  /** Finds the PIN of this cashier; an entry under the older key moves to the new key on its match. */
  async find(cashierId: string, pin: string, deviceToken: string, key?: string): Promise<CachedPin | null> {
    const newKey = key ?? (await pinCacheKey(pin, deviceToken, cashierId));
    return this.chain.run(async () => {
      const cashiers = await this.readCashiers();
      const hit = cashiers[newKey];
      if (hit && hit.id === cashierId) {
        const tokens = await this.readTokens();
        return { key: newKey, cashier: hit, token: tokens[newKey] };
      }
      const oldKey = await legacyPinKey(pin, deviceToken, cashierId);
      const old = cashiers[oldKey];
      if (!old || old.id !== cashierId) return null;
      const tokens = await this.readTokens();
      cashiers[newKey] = old;
      delete cashiers[oldKey];
      const token = tokens[oldKey];
      if (token !== undefined) {
        tokens[newKey] = token;
        delete tokens[oldKey];
      }
      await this.write(cashiers, tokens);
      return { key: newKey, cashier: old, token };
    });
  }

  /** Forgets this PIN for the given cashiers (all cached cashiers when none are given). */
  async forget(pin: string, deviceToken: string, ids?: string[]): Promise<void> {
    return this.chain.run(async () => {
      const cashiers = await this.readCashiers();
      const tokens = await this.readTokens();
      const who = ids ?? [...new Set(Object.values(cashiers).map((c) => c.id))];
      let deleted = false;
      for (const id of who) {
        for (const key of [await pinCacheKey(pin, deviceToken, id), await legacyPinKey(pin, deviceToken, id)]) {
          if (key in cashiers || key in tokens) {
            delete cashiers[key];
            delete tokens[key];
            deleted = true;
          }
        }
      }
      if (deleted) await this.write(cashiers, tokens);
    });
  }

  /** Cached cashiers, once each, for the offline administrator check. */
  async cachedCashiers(): Promise<CashierRecord[]> {
    const seen = new Map<string, CashierRecord>();
    for (const c of Object.values(await this.readCashiers())) if (c?.id && !seen.has(c.id)) seen.set(c.id, c);
    return [...seen.values()];
  }
}
