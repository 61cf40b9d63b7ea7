// The catalogue step of a refresh: an ETag and a revision cursor keep it cheap, a delta is merged
// into the items held, and a full download replaces it when the last one is a day old or the
// delta does not add up. Requests run one after another on one chain.
import { shareRepeatedParts, textList, tierPrices, type CatalogItem, type PriceTier } from '../../foundation/values/catalogItem';
import type { CatalogAnswer } from '../api/catalogFetch';
import type { KvStore } from '../shop/kvStore';
import { StepChain } from '../shop/stepChain';
import { mergeCatalogChange } from './catalogMerge';
import { pageTurnsOr, type YieldToPage } from '../../foundation/platform/pageTurns';
import { extendedJsonText, jsonTextInTurns } from './catalogText';
import type { CatalogFull } from '../api/records';
import type { CatalogItemsChange } from '../../foundation/store/types';

export const CATALOG_KEY = 'catalog';
/** Deltas are asked for only this long after the last full download. */
export const DELTA_WINDOW_MS = 86_400_000;

export interface CatalogCache {
  items: CatalogItem[];
  priceTiers: PriceTier[];
  quickSections: unknown[];
  at: string;
  rev?: number;
  fullAt: number;
  etag?: string;
}

export interface CatalogState {
  items: CatalogItem[];
  priceTiers: PriceTier[];
  quickSections: unknown[];
  at: string | null;
}

export interface CatalogFetcher {
  catalog(etag?: string, since?: number): Promise<CatalogAnswer>;
}

export interface CatalogSyncDeps {
  api(): CatalogFetcher | null;
  store: KvStore;
  now(): number;
  /** Between runs of a large write's text (by default, the next turn of the page). */
  yieldToPage?: YieldToPage;
}

const same = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

/** The cursors and lists of a cache as read at start (missing parts empty, full-load time 0). */
export function catalogStateFrom(cache: Partial<CatalogCache> | null): { state: CatalogState; etag?: string; rev?: number; fullAt: number } {
  const items = Array.isArray(cache?.items) ? cache.items : [];
  shareRepeatedParts(items);
  return {
    state: {
      items,
      priceTiers: Array.isArray(cache?.priceTiers) ? cache.priceTiers : [],
      quickSections: Array.isArray(cache?.quickSections) ? cache.quickSections : [],
      at: typeof cache?.at === 'string' ? cache.at : null,
    },
    etag: typeof cache?.etag === 'string' ? cache.etag : undefined,
    rev: typeof cache?.rev === 'number' && cache.rev > 0 ? cache.rev : undefined,
    fullAt: typeof cache?.fullAt === 'number' ? cache.fullAt : 0,
  };
}

export class CatalogSync {
  state: CatalogState = { items: [], priceTiers: [], quickSections: [], at: null };
  etag: string | undefined;
  rev: number | undefined;
  fullAt = 0;
  private readonly chain = new StepChain();
  /** Ids of items changed in memory alone (made or edited here) since the last write. */
  private readonly unstored = new Set<string>();
  /** A write failed: the items stored may not be the ones held before, so the next write is whole. */
  private outOfStep = false;

  constructor(private readonly deps: CatalogSyncDeps) {}

  /** Takes the cache read at start. */
  load(cache: Partial<CatalogCache> | null): void {
    const read = catalogStateFrom(cache);
    this.state = read.state;
    this.etag = read.etag;
    this.rev = read.rev;
    this.fullAt = read.fullAt;
  }

  /** Adds an item made on this register when the list lacks it. */
  addItem(item: CatalogItem): void {
    if (this.state.items.some((i) => i._id === item._id)) return;
    this.state = { ...this.state, items: [...this.state.items, item] };
    this.unstored.add(item._id);
  }

  /** An item the server saved from this register: its catalogue fields as answered (a null PLU removes it). */
  applySaved(id: string, answer: Readonly<Record<string, unknown>>): void {
    this.unstored.add(id);
    const items = this.state.items.map((item) => {
      if (item._id !== id) return item;
      const next: CatalogItem = { ...item };
      if (typeof answer.name === 'string') next.name = answer.name;
      if (Array.isArray(answer.barcodes)) next.barcodes = textList(answer.barcodes);
      if (typeof answer.unit === 'string') next.unit = answer.unit;
      if (Array.isArray(answer.sellPrice)) next.sellPrice = tierPrices(answer.sellPrice);
      if (typeof answer.weightPlu === 'number') next.weightPlu = answer.weightPlu;
      else if (answer.weightPlu === null) delete next.weightPlu;
      return next;
    });
    this.state = { ...this.state, items };
  }

  /** One catalogue check, queued behind any running one; the new lists when they changed, else null. */
  run(): Promise<CatalogState | null> {
    return this.chain.run(() => this.check());
  }

  private iso(): string {
    return new Date(this.deps.now()).toISOString();
  }

  private async check(): Promise<CatalogState | null> {
    const api = this.deps.api();
    if (!api) return null;
    const since = this.rev !== undefined && this.deps.now() - this.fullAt < DELTA_WINDOW_MS ? this.rev : undefined;
    const answer = await api.catalog(this.etag, since);
    if (answer.kind === 'same') return this.same(answer.rev, since === undefined);
    if (answer.kind === 'full') return this.full(answer.data, answer.text);
    const delta = answer.data;
    const merge = mergeCatalogChange(this.state.items, delta);
    const merged = merge.items;
    this.etag = undefined;
    if (merged.length !== delta.count) {
      // A delta that does not add up is thrown away: the whole catalogue, in the same refresh.
      const again = await api.catalog(undefined, undefined);
      if (again.kind === 'full') return this.full(again.data, again.text);
      if (again.kind === 'same') return this.same(again.rev, true);
      return null;
    }
    this.rev = delta.rev;
    const tiers = delta.priceTiers;
    const quick = delta.quickSections ?? [];
    const next: CatalogState = {
      items: merged,
      priceTiers: same(tiers, this.state.priceTiers) ? this.state.priceTiers : tiers,
      quickSections: same(quick, this.state.quickSections) ? this.state.quickSections : quick,
      at: this.state.at,
    };
    const changed = next.items !== this.state.items || next.priceTiers !== this.state.priceTiers || next.quickSections !== this.state.quickSections;
    if (!changed) return null;
    next.at = this.iso();
    this.state = next;
    const cache: CatalogCache = {
      items: next.items,
      priceTiers: next.priceTiers,
      quickSections: next.quickSections,
      at: next.at,
      rev: this.rev,
      fullAt: this.fullAt,
    };
    // Written: the items the delta carried and those changed here since the last write.
    const named = new Set([...delta.items.map((i) => i._id), ...this.unstored]);
    const { items: _items, ...head } = cache;
    const change: CatalogItemsChange = { items: merged, head, removed: merge.removed, doubled: merge.doubled, put: merged.filter((i) => named.has(i._id)) };
    await this.stored(() => this.writeMerged(cache, change));
    return next;
  }

  /** A write that, once done, leaves the items stored as the items held; after a failure the next one is whole. */
  private async stored(write: () => Promise<void>): Promise<void> {
    try {
      await write();
    } catch (e) {
      this.outOfStep = true;
      throw e;
    }
    this.outOfStep = false;
    this.unstored.clear();
  }

  /**
   * The merged catalogue: only the items the change names where the store keeps items apart; else
   * whole, its text made a run of items at a time where the store takes text.
   */
  private async writeMerged(cache: CatalogCache, change: CatalogItemsChange): Promise<void> {
    const { store } = this.deps;
    if (store.changeCatalogItems && !this.outOfStep) {
      await store.changeCatalogItems(change);
      return;
    }
    if (!store.setKVText || store.changeCatalogItems) {
      await store.setKV(CATALOG_KEY, cache);
      return;
    }
    const turns = pageTurnsOr(this.deps.yieldToPage);
    try {
      await store.setKVText(CATALOG_KEY, await jsonTextInTurns(cache, turns.yieldToPage));
    } finally {
      turns.close();
    }
  }

  private same(rev: number | undefined, wasFull: boolean): null {
    if (rev !== undefined) this.rev = rev;
    if (wasFull) this.fullAt = this.deps.now();
    return null;
  }

  /** `text`: the server's text of `data` (its ETag and revision aside), stored as it came where it can be. */
  private async full(data: CatalogFull, text?: string): Promise<CatalogState> {
    this.etag = data.etag;
    this.rev = data.rev;
    this.fullAt = this.deps.now();
    const at = this.iso();
    shareRepeatedParts(data.items);
    this.state = { items: data.items, priceTiers: data.priceTiers, quickSections: data.quickSections ?? [], at };
    const added = { etag: data.etag, rev: data.rev, quickSections: this.state.quickSections, at, fullAt: this.fullAt };
    const { store } = this.deps;
    // A store that keeps the items apart writes them a run at a time from the values; the text
    // would only be split again.
    const kept = text !== undefined && store.setKVText && !store.changeCatalogItems ? extendedJsonText(text, added) : null;
    await this.stored(async () => {
      if (kept !== null && store.setKVText) await store.setKVText(CATALOG_KEY, kept);
      else await store.setKV(CATALOG_KEY, { ...data, ...added });
    });
    return this.state;
  }
}
