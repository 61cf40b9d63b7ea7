// The catalogue index: items by barcode, by weight PLU, and folded names for search, with the
// postings that let name search skip the items that cannot match.
import type { CatalogItem } from '../values/catalogItem';
import { foldForSearch } from './fold';
import { answerNamePostingsJob, namePostingsBuilder, type NamePostingsAnswer, type NamePostingsJob } from './namePostings';
import type { Postings } from './postings';
import { buildSearchPostings, codePostingsBuilder, type SearchPostings } from './searchPostings';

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
  const postings = buildSearchPostings(base.entries);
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

/** The side of a worker thread the build talks to (a Web Worker has this shape). */
export interface PostingsWorker {
  onmessage: ((event: { data: NamePostingsAnswer }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  postMessage(job: NamePostingsJob, transfer: Transferable[]): void;
  terminate(): void;
}

export interface CatalogIndexBuildOptions {
  yieldToPage?: YieldToPage;
  now?: () => number;
  /** Longest stretch of work between two yields. */
  sliceMs?: number;
  /**
   * A worker for the name postings, or null to build them in slices here. By default the page
   * starts one where it has Web Workers; a worker that fails leaves the work to the slices.
   */
  startWorker?: () => PostingsWorker | null;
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

function startPageWorker(): PostingsWorker | null {
  if (typeof Worker !== 'function') return null;
  return new Worker(new URL('./namePostingsWorker.ts', import.meta.url), { type: 'module' }) as unknown as PostingsWorker;
}

/** The name postings from `worker`; null when it fails or `abandon` is called. */
function postingsFrom(worker: PostingsWorker, job: NamePostingsJob, abandon: (stop: () => void) => void): Promise<Postings | null> {
  return new Promise((resolve) => {
    abandon(() => resolve(null));
    worker.onmessage = (event) => resolve('postings' in event.data ? event.data.postings : null);
    worker.onerror = () => resolve(null);
    try {
      worker.postMessage(job, [job.ends.buffer as ArrayBuffer]);
    } catch {
      resolve(null);
    }
  });
}

/** A worker that does the job on this thread, on a later turn: for tests of the hand-over. */
export function sameThreadWorker(): PostingsWorker {
  let stopped = false;
  const worker: PostingsWorker = {
    onmessage: null,
    onerror: null,
    postMessage(job) {
      setTimeout(() => {
        if (stopped) return;
        const { answer } = answerNamePostingsJob(job);
        worker.onmessage?.({ data: answer });
      }, 0);
    },
    terminate() {
      stopped = true;
    },
  };
  return worker;
}

const ITEMS_PER_STEP = 1024;

/**
 * A performance entry per finished build, for the figures taken in the real window: how long it
 * took, its longest stretch on the page's thread and whether a worker built the name postings.
 */
function markBuilt(start: number, end: number, longestSliceMs: number, worker: boolean, items: number) {
  try {
    globalThis.performance?.measure?.('catalog index', { start, end, detail: { longestSliceMs, worker, items } });
  } catch {
    // A timeline without user timing: the figures are only missing.
  }
}

/**
 * Builds the index without holding the page for more than `sliceMs` at a time: the maps, names
 * and barcode postings in slices here, the name postings (most of the work) on a worker at the
 * same time, or in slices here as well when there is none.
 */
export function startCatalogIndex(items: readonly CatalogItem[], options: CatalogIndexBuildOptions = {}): CatalogIndexBuild {
  const now = options.now ?? (() => performance.now());
  const sliceMs = options.sliceMs ?? 10;
  const base = new BaseBuilder(items);
  let postings: SearchPostings | null = null;
  let cancelled = false;
  let worker: PostingsWorker | null = null;
  let abandonWorker = () => {};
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
  const started = now();
  // One clock for every stretch of work between two yields, steps and single jobs alike.
  let resumed = started;
  let longestSlice = 0;
  let usedWorker = false;
  /** Gives the page its thread back; false once cancelled. */
  const pause = async (): Promise<boolean> => {
    longestSlice = Math.max(longestSlice, now() - resumed);
    await yieldToPage();
    resumed = now();
    return !cancelled;
  };
  /** Runs `step` until it reports done, yielding every `sliceMs`; false once cancelled. */
  const sliced = async (step: () => boolean): Promise<boolean> => {
    while (!step()) {
      if (now() - resumed >= sliceMs && !(await pause())) return false;
    }
    return true;
  };
  const ready = (async (): Promise<CatalogIndex | null> => {
    try {
      try {
        worker = (options.startWorker ?? startPageWorker)();
      } catch {
        worker = null;
      }
      let remote: Promise<Postings | null> | null = null;
      if (worker) {
        // Joined a slice at a time: one join of every name would hold the page too long.
        const chunks: string[] = [];
        const ends = new Uint32Array(items.length);
        let next = 0;
        let at = 0;
        const packed = await sliced(() => {
          const end = Math.min(items.length, next + 8 * ITEMS_PER_STEP);
          const part = new Array<string>(end - next);
          for (let k = 0; next < end; next++, k++) {
            part[k] = String(items[next].name ?? '');
            at += part[k].length;
            ends[next] = at;
          }
          chunks.push(part.join(''));
          return next === items.length;
        });
        // The join and the copy into the worker's message are megabytes each: a slice of their own.
        if (!packed || !(await pause())) return null;
        const names = chunks.join('');
        if (!(await pause())) return null;
        remote = postingsFrom(worker, { names, ends }, (stop) => {
          abandonWorker = stop;
        });
        if (!(await pause())) return null;
      }
      if (!(await sliced(() => base.run(ITEMS_PER_STEP)))) return null;
      if (!(await pause())) return null;
      const codes = codePostingsBuilder(base.entries);
      if (!(await sliced(() => codes.run(ITEMS_PER_STEP)))) return null;
      let names = remote ? await remote : null;
      if (cancelled) return null;
      resumed = now();
      usedWorker = names !== null;
      if (!names) {
        if (!(await pause())) return null;
        const builder = namePostingsBuilder(base.entries.map((e) => e.text));
        if (!(await sliced(() => builder.run(ITEMS_PER_STEP)))) return null;
        names = builder.result();
      }
      postings = { names, codes: codes.result() };
      longestSlice = Math.max(longestSlice, now() - resumed);
      if (!options.now) markBuilt(started, now(), longestSlice, usedWorker, items.length);
      return index;
    } finally {
      worker?.terminate();
      own?.close();
    }
  })();
  return {
    index,
    ready,
    cancel() {
      cancelled = true;
      worker?.terminate();
      abandonWorker();
    },
  };
}
