// The catalogue index: items by barcode, by weight PLU, and folded names for search, with the
// postings that let name search skip the items that cannot match.
import type { CatalogItem } from '../values/catalog-item';
import { foldForSearch } from './fold';
import { SearchPostingsBuilder, type SearchPostings } from './search-postings';

export interface CatalogEntry {
  item: CatalogItem;
  /** The folded name. */
  text: string;
  /** The barcodes as stored, joined with line feeds. */
  codes: string;
}

export interface CatalogIndex {
  readonly byBarcode: Map<string, CatalogItem[]>;
  readonly byPlu: Map<number, CatalogItem>;
  readonly entries: CatalogEntry[];
  /** Candidates for name search; null while still being built, and search walks the entries. */
  readonly postings: SearchPostings | null;
}

/** The maps and entries, filled a slice of items at a time in catalogue order. */
class BaseBuilder {
  readonly byBarcode = new Map<string, CatalogItem[]>();
  readonly byPlu = new Map<number, CatalogItem>();
  readonly entries: CatalogEntry[];
  private next = 0;

  constructor(private readonly items: readonly CatalogItem[]) {
    this.entries = new Array(items.length);
  }

  get done(): boolean {
    return this.next === this.items.length;
  }

  run(budget: number): boolean {
    const { items, byBarcode, byPlu, entries } = this;
    const end = Math.min(items.length, this.next + budget);
    for (let i = this.next; i < end; i++) {
      const item = items[i];
      const barcodes = Array.isArray(item.barcodes) ? item.barcodes : [];
      for (const raw of barcodes) {
        const code = String(raw ?? '').trim();
        if (!code) continue;
        const list = byBarcode.get(code);
        if (!list) byBarcode.set(code, [item]);
        else if (list[list.length - 1] !== item) list.push(item);
      }
      const plu = item.weightPlu;
      if (typeof plu === 'number' && Number.isInteger(plu) && plu !== 0 && !byPlu.has(plu)) byPlu.set(plu, item);
      entries[i] = { item, text: foldForSearch(String(item.name ?? '')), codes: barcodes.join('\n') };
    }
    this.next = end;
    return this.done;
  }
}

/** One pass in catalogue order, postings included. Rebuild only when the item list changes. */
export function buildCatalogIndex(items: readonly CatalogItem[]): CatalogIndex {
  const base = new BaseBuilder(items);
  base.run(items.length);
  const postings = new SearchPostingsBuilder(base.entries).result();
  return { byBarcode: base.byBarcode, byPlu: base.byPlu, entries: base.entries, postings };
}

/** Gives the page back its thread between slices of work. */
export type YieldToPage = () => Promise<void>;

export interface CatalogIndexBuild {
  /**
   * Usable at once and always whole: reading its maps or entries before they are filled fills
   * the rest at that moment; search walks the entries until the postings are ready.
   */
  index: CatalogIndex;
  /** Resolves when the postings are ready; with null once cancelled. */
  ready: Promise<CatalogIndex | null>;
  /** Stops the build, for a catalogue that has been replaced. */
  cancel(): void;
}

export interface CatalogIndexBuildOptions {
  yieldToPage?: YieldToPage;
  now?: () => number;
  /** Longest stretch of work between two yields. */
  sliceMs?: number;
}

/** A message to oneself runs as soon as the page is idle, without a timer's minimum delay. */
function messageYield(): { yieldToPage: YieldToPage; close(): void } {
  if (typeof MessageChannel !== 'function') {
    return { yieldToPage: () => new Promise((r) => setTimeout(r, 0)), close() {} };
  }
  const channel = new MessageChannel();
  const waiting: (() => void)[] = [];
  channel.port1.onmessage = () => waiting.shift()?.();
  return {
    yieldToPage: () =>
      new Promise<void>((resolve) => {
        waiting.push(resolve);
        channel.port2.postMessage(null);
      }),
    close() {
      channel.port1.close();
    },
  };
}

const ITEMS_PER_STEP = 1024;

/** Builds the index in slices of at most `sliceMs`, yielding to the page in between. */
export function startCatalogIndex(items: readonly CatalogItem[], options: CatalogIndexBuildOptions = {}): CatalogIndexBuild {
  const now = options.now ?? (() => performance.now());
  const sliceMs = options.sliceMs ?? 10;
  const base = new BaseBuilder(items);
  let postingsBuilder: SearchPostingsBuilder | null = null;
  let postings: SearchPostings | null = null;
  let cancelled = false;
  const whole = () => {
    if (!base.done) base.run(items.length);
    return base;
  };
  const index: CatalogIndex = {
    get byBarcode() {
      return whole().byBarcode;
    },
    get byPlu() {
      return whole().byPlu;
    },
    get entries() {
      return whole().entries;
    },
    get postings() {
      return postings;
    },
  };
  const own = options.yieldToPage ? null : messageYield();
  const yieldToPage = options.yieldToPage ?? own!.yieldToPage;
  const ready = (async () => {
    try {
      for (;;) {
        const start = now();
        do {
          if (!base.done) base.run(ITEMS_PER_STEP);
          else {
            postingsBuilder ??= new SearchPostingsBuilder(base.entries);
            if (postingsBuilder.run(ITEMS_PER_STEP)) {
              postings = postingsBuilder.result();
              return index;
            }
          }
        } while (now() - start < sliceMs);
        await yieldToPage();
        if (cancelled) return null;
      }
    } finally {
      own?.close();
    }
  })();
  return {
    index,
    ready,
    cancel() {
      cancelled = true;
    },
  };
}
