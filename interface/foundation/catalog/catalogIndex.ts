// The catalogue index: items by barcode, by weight PLU, by id, and folded names for search, with
// the postings that let name search skip the items that cannot match.
import type { CatalogItem } from '../values/catalogItem';
import { pageTurnsOr, type YieldToPage } from '../platform/pageTurns';
import { pageSideWorker } from '../platform/browser';
import type { CatalogEntry } from './catalogEntry';
import { foldForSearch } from './fold';
import { findGroup, groupPositions, hashKey, type KeyTable } from './keyTable';
import {
  postingsJobHandler,
  postingsSlice,
  postingsTextOf,
  sliceBuffers,
  type PostingsAnswer,
  type PostingsBuilt,
  type PostingsKind,
  type PostingsMessage,
  type PostingsSlice,
  type SliceMemory,
} from './postingsJob';
import {
  NAME_WORKERS,
  buildSearchPostings,
  codePostingsBuilder,
  namePostingsBuilder,
  partBounds,
  type PostingsPart,
  type SearchPostings,
} from './searchPostings';

/** What the index's lookups need of a map (a Map is one). */
export interface KeyedItems<K, V> {
  get(key: K): V | undefined;
  readonly size: number;
}

export interface CatalogIndex {
  /** Trimmed barcode to its items in catalogue order, each once; empty codes are left out. */
  readonly byBarcode: KeyedItems<string, CatalogItem[]>;
  readonly byPlu: Map<number, CatalogItem>;
  /** Items by id; of two items with one id, the later. */
  readonly byId: KeyedItems<string, CatalogItem>;
  readonly entries: CatalogEntry[];
  /** Candidates for name search; null while still being built, and search walks the entries. */
  readonly postings: SearchPostings | null;
}

/**
 * An entry whose folded name and joined codes are made when first read: with the postings built
 * on a worker, the page folds only the names a search checks.
 */
class Entry implements CatalogEntry {
  private folded: string | undefined;
  private joined: string | undefined;

  constructor(readonly item: CatalogItem) {}

  get text(): string {
    return (this.folded ??= foldForSearch(postingsTextOf('names', this.item)));
  }

  get codes(): string {
    return (this.joined ??= postingsTextOf('codes', this.item));
  }
}

/** One pass over the items in catalogue order, a slice at a time. */
class ItemPass {
  private next = 0;

  constructor(
    private readonly items: readonly CatalogItem[],
    private readonly visit: (item: CatalogItem, position: number) => void,
  ) {}

  get done(): boolean {
    return this.next === this.items.length;
  }

  /** Up to `budget` more items; true once every item is visited. */
  run(budget = Infinity): boolean {
    const end = Math.min(this.items.length, this.next + budget);
    for (let i = this.next; i < end; i++) this.visit(this.items[i], i);
    this.next = end;
    return this.done;
  }
}

/** An item's barcodes as stored (none when they are not a list). */
const barcodesOf = (item: CatalogItem): readonly unknown[] => (Array.isArray(item.barcodes) ? item.barcodes : []);

/** A stored barcode as the index keys it. */
const trimmedCode = (raw: unknown): string => String(raw ?? '').trim();

const barcodeMapPass = (items: readonly CatalogItem[], byBarcode: Map<string, CatalogItem[]>) =>
  new ItemPass(items, (item) => {
    for (const raw of barcodesOf(item)) {
      const code = trimmedCode(raw);
      if (!code) continue;
      const list = byBarcode.get(code);
      if (!list) byBarcode.set(code, [item]);
      else if (list[list.length - 1] !== item) list.push(item);
    }
  });

const idMapPass = (items: readonly CatalogItem[], byId: Map<string, CatalogItem>) => new ItemPass(items, (item) => byId.set(item._id, item));

/** The entries and the PLUs. */
const entryPass = (items: readonly CatalogItem[], entries: CatalogEntry[], byPlu: Map<number, CatalogItem>) =>
  new ItemPass(items, (item, i) => {
    const plu = item.weightPlu;
    if (typeof plu === 'number' && Number.isInteger(plu) && plu !== 0 && !byPlu.has(plu)) byPlu.set(plu, item);
    entries[i] = new Entry(item);
  });

/** Whether `item` carries `code` among its trimmed barcodes. */
const carries = (item: CatalogItem, code: string) => barcodesOf(item).some((raw) => trimmedCode(raw) === code);

/** Items by trimmed barcode from a worker's table, grouped by the code's hash: the item's own codes decide. */
function barcodeTable(items: readonly CatalogItem[], table: KeyTable): KeyedItems<string, CatalogItem[]> {
  // The same list for the same code, as a Map gives.
  const lists = new Map<string, CatalogItem[]>();
  let size = -1;
  return {
    get size() {
      if (size < 0)
        size = new Set(
          items.flatMap((i) =>
            barcodesOf(i)
              .map(trimmedCode)
              .filter((c) => c),
          ),
        ).size;
      return size;
    },
    get(code) {
      const known = lists.get(code);
      if (known || !code) return known;
      const g = findGroup(table, hashKey(code));
      if (g < 0) return undefined;
      const found: CatalogItem[] = [];
      for (const p of groupPositions(table, g)) if (carries(items[p], code)) found.push(items[p]);
      if (found.length === 0) return undefined;
      lists.set(code, found);
      return found;
    },
  };
}

/** Items by id from a worker's table, grouped by the hash of the id's text: the id itself decides. */
function idTable(items: readonly CatalogItem[], table: KeyTable): KeyedItems<string, CatalogItem> {
  let size = -1;
  return {
    get size() {
      if (size < 0) size = new Set(items.map((i) => i._id)).size;
      return size;
    },
    get(id) {
      const g = findGroup(table, hashKey(String(id)));
      if (g < 0) return undefined;
      const positions = groupPositions(table, g);
      for (let k = positions.length - 1; k >= 0; k--) if (items[positions[k]]._id === id) return items[positions[k]];
      return undefined;
    },
  };
}

/** One pass in catalogue order, postings included. Rebuild only when the item list changes. */
export function buildCatalogIndex(items: readonly CatalogItem[]): CatalogIndex {
  const byId = new Map<string, CatalogItem>();
  idMapPass(items, byId).run();
  const byBarcode = new Map<string, CatalogItem[]>();
  barcodeMapPass(items, byBarcode).run();
  const entries = new Array<CatalogEntry>(items.length);
  const byPlu = new Map<number, CatalogItem>();
  entryPass(items, entries, byPlu).run();
  return { byBarcode, byPlu, byId, entries, postings: buildSearchPostings(entries) };
}

export type { YieldToPage };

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
  onmessage: ((event: { data: PostingsAnswer }) => void) | null;
  onerror: ((event: unknown) => void) | null;
  postMessage(message: PostingsMessage, transfer: Transferable[]): void;
  terminate(): void;
}

export interface CatalogIndexBuildOptions {
  yieldToPage?: YieldToPage;
  now?: () => number;
  /** Longest stretch of work between two yields. */
  sliceMs?: number;
  /**
   * A worker for one job (called once a job), or null to do that job in slices here. By default
   * the page starts them where it has Web Workers; a worker that fails leaves its job to the slices.
   */
  startWorker?: () => PostingsWorker | null;
}

/** A new worker, or null where none can start here: the build then runs on the page. */
function spawnWorker(): PostingsWorker | null {
  try {
    // Written out whole: the bundler builds the worker's script only from this very form.
    return pageSideWorker<PostingsMessage, PostingsAnswer>(new Worker(new URL('./postingsWorker.ts', import.meta.url), { type: 'module' }));
  } catch {
    // A script without a usable address of its own, or a page whose policy refuses workers.
    return null;
  }
}

/**
 * Workers started when the page loads this module, one for each worker's share of the build:
 * their start-up is over before the catalogue has been read. One that failed meanwhile is
 * replaced by a new one.
 */
const spareWorkers: { worker: PostingsWorker; failed: boolean }[] =
  typeof Worker === 'function' && typeof document !== 'undefined'
    ? Array.from({ length: NAME_WORKERS + 2 }, () => {
        const worker = spawnWorker();
        if (!worker) return null;
        const spare = { worker, failed: false };
        worker.onerror = () => {
          spare.failed = true;
        };
        return spare;
      }).filter((spare) => spare !== null)
    : [];

function startPageWorker(): PostingsWorker | null {
  if (typeof Worker !== 'function') return null;
  for (let spare = spareWorkers.pop(); spare; spare = spareWorkers.pop()) {
    if (!spare.failed) return spare.worker;
    spare.worker.terminate();
  }
  return spawnWorker();
}

/** A worker that does the job on this thread, a message per turn: for tests of the hand-over. */
export function sameThreadWorker(): PostingsWorker {
  let stopped = false;
  const handle = postingsJobHandler((answer) => worker.onmessage?.({ data: answer }));
  const worker: PostingsWorker = {
    onmessage: null,
    onerror: null,
    postMessage(message) {
      setTimeout(() => {
        if (!stopped) handle(message);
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
 * took, its longest stretch on the page's thread, whether workers did every job, when each stage
 * ended, and the bytes of its postings and tables.
 */
function markBuilt(start: number, end: number, longestSliceMs: number, worker: boolean, items: number, stages: Record<string, number>, arrayBytes: number) {
  try {
    globalThis.performance?.measure?.('catalog index', { start, end, detail: { longestSliceMs, worker, items, stages, arrayBytes } });
  } catch {
    // A timeline without user timing: the figures are only missing.
  }
}

/** Items packed into one message for a worker: fewer, larger messages cost the page less. */
const ITEMS_PER_SLICE = 4 * ITEMS_PER_STEP;

/** Buffers a build keeps for its next slices at most. */
const SPARE_BUFFERS = 64;

/**
 * The buffers a build writes its slices into: those the workers gave back once read, else new
 * ones, sized up to a power of two so that one fits the next slices of about its size.
 */
export class SliceBuffers {
  private readonly spare: ArrayBuffer[] = [];

  /** A buffer of at least `bytes` bytes: the smallest one given back that holds them, or a new one. */
  readonly take: SliceMemory = (bytes) => {
    let best = -1;
    for (let k = 0; k < this.spare.length; k++) {
      const size = this.spare[k].byteLength;
      if (size >= bytes && (best < 0 || size < this.spare[best].byteLength)) best = k;
    }
    if (best < 0) return new ArrayBuffer(Math.max(4096, 2 ** Math.ceil(Math.log2(Math.max(1, bytes)))));
    const found = this.spare[best];
    this.spare[best] = this.spare[this.spare.length - 1];
    this.spare.pop();
    return found;
  };

  give(buffers: readonly unknown[]): void {
    for (const b of buffers) if (b instanceof ArrayBuffer && b.byteLength > 0 && this.spare.length < SPARE_BUFFERS) this.spare.push(b);
  }

  get count(): number {
    return this.spare.length;
  }
}

/** The jobs of one worker, as the build sees them. */
interface RemoteJob {
  /** What each job built, in the order asked for; null when the worker fails or is let go. */
  readonly result: Promise<PostingsBuilt[] | null>;
  /** False once the worker has failed: slices are not packed for nobody. */
  alive(): boolean;
  send(slice: PostingsSlice): void;
  end(): void;
  stop(): void;
}

/**
 * Jobs done one after another on one worker, each answered as soon as its end is in: a job's
 * slices and end are given before the next job's. Null when no worker starts.
 */
function remoteJobs(asked: readonly { kinds: PostingsKind[]; count: number }[], start: () => PostingsWorker | null, buffers: SliceBuffers): RemoteJob[] | null {
  let worker: PostingsWorker | null;
  try {
    worker = start();
  } catch {
    worker = null;
  }
  if (!worker) return null;
  const to = worker;
  let alive = true;
  const settles: ((answer: PostingsBuilt[] | null) => void)[] = [];
  const results = asked.map(() => new Promise<PostingsBuilt[] | null>((resolve) => settles.push(resolve)));
  let answered = 0;
  const letGo = () => {
    alive = false;
    to.terminate();
  };
  const stop = () => {
    if (alive) letGo();
    while (answered < asked.length) settles[answered++](null);
  };
  to.onmessage = (event: { data: PostingsAnswer }) => {
    const answer = event.data;
    if (answer && 'spare' in answer && Array.isArray(answer.spare)) {
      buffers.give(answer.spare);
      return;
    }
    if (!('built' in answer) || !Array.isArray(answer.built) || answer.built.length !== asked[answered]?.kinds.length) {
      stop();
      return;
    }
    settles[answered++](answer.built);
    if (answered === asked.length) letGo();
  };
  to.onerror = stop;
  const give = (message: PostingsMessage, transfer: ArrayBuffer[]) => {
    if (!alive) return;
    try {
      to.postMessage(message, transfer);
    } catch {
      stop();
    }
  };
  let begun = -1;
  const ended = asked.map(() => false);
  /** Job k's announcement, after every earlier job has ended. */
  const begin = (k: number) => {
    while (begun < k) {
      if (begun >= 0 && !ended[begun]) {
        ended[begun] = true;
        give({ end: true }, []);
      }
      begun += 1;
      give({ kinds: asked[begun].kinds, count: asked[begun].count }, []);
    }
  };
  return asked.map((_, k) => ({
    result: results[k],
    alive: () => alive,
    send: (slice) => {
      begin(k);
      give({ slice }, sliceBuffers(slice));
    },
    end: () => {
      begin(k);
      if (ended[k]) return;
      ended[k] = true;
      give({ end: true }, []);
    },
    stop,
  }));
}

const remoteJob = (kinds: PostingsKind[], count: number, start: () => PostingsWorker | null, buffers: SliceBuffers): RemoteJob | null =>
  remoteJobs([{ kinds, count }], start, buffers)?.[0] ?? null;

/** One of the page's sends to the workers. */
type Send = () => void;

/** `from` to `to` in runs of `step`. */
function ranges(from: number, to: number, step: number): [number, number][] {
  const out: [number, number][] = [];
  for (let at = from; at < to; at += step) out.push([at, Math.min(to, at + step)]);
  return out;
}

/** The lists merged so that each is as far through as the others at every point, each in its order. */
export function sideBySide<T>(lists: readonly (readonly T[])[]): T[] {
  const taken = lists.map(() => 0);
  const out: T[] = [];
  for (;;) {
    let pick = -1;
    for (let k = 0; k < lists.length; k++) {
      if (taken[k] === lists[k].length) continue;
      if (pick < 0 || taken[k] * lists[pick].length < taken[pick] * lists[k].length) pick = k;
    }
    if (pick < 0) return out;
    out.push(lists[pick][taken[pick]++]);
  }
}

/** Lookups by id before the table is there: a few walk the items, more fill the map at once. */
const ID_WALKS = 16;

/**
 * Builds the index without holding the page for more than `sliceMs` at a time. The items go to
 * workers a slice at a time as soon as the build starts (the names in parts, one a worker;
 * barcodes, for their postings and their table; ids), and the workers build the postings and
 * the tables by barcode and id (most of the work) while the page makes its entries; what a
 * missing or failed worker leaves is built here in slices as well.
 */
export function startCatalogIndex(items: readonly CatalogItem[], options: CatalogIndexBuildOptions = {}): CatalogIndexBuild {
  const now = options.now ?? (() => performance.now());
  const sliceMs = options.sliceMs ?? 10;
  const barcodeMap = new Map<string, CatalogItem[]>();
  const barcodes = barcodeMapPass(items, barcodeMap);
  const idMap = new Map<string, CatalogItem>();
  const ids = idMapPass(items, idMap);
  const entries = new Array<CatalogEntry>(items.length);
  const byPlu = new Map<number, CatalogItem>();
  const entryItems = entryPass(items, entries, byPlu);
  let barcodeView: KeyedItems<string, CatalogItem[]> | null = null;
  let idView: KeyedItems<string, CatalogItem> | null = null;
  let postings: SearchPostings | null = null;
  let cancelled = false;
  const jobs: RemoteJob[] = [];
  let walks = 0;
  const byId: KeyedItems<string, CatalogItem> = {
    get size() {
      return (idView ?? (ids.run(), idMap)).size;
    },
    get(id) {
      if (idView) return idView.get(id);
      if (!ids.done && walks < ID_WALKS) {
        walks += 1;
        for (let k = items.length - 1; k >= 0; k--) if (items[k]._id === id) return items[k];
        return undefined;
      }
      ids.run();
      return idMap.get(id);
    },
  };
  const index: CatalogIndex = {
    get byBarcode() {
      if (barcodeView) return barcodeView;
      barcodes.run();
      return barcodeMap;
    },
    get byPlu() {
      entryItems.run();
      return byPlu;
    },
    byId,
    get entries() {
      entryItems.run();
      return entries;
    },
    get postings() {
      return postings;
    },
  };
  const turns = pageTurnsOr(options.yieldToPage);
  const { yieldToPage } = turns;
  const started = now();
  // One clock for every stretch of work between two yields.
  let resumed = started;
  let longestSlice = 0;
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
  /** `read(i)` of the items `from` to `to`, in slices. */
  const slicedMap = async <T>(from: number, to: number, read: (i: number) => T): Promise<T[] | null> => {
    const out = new Array<T>(to - from);
    let next = from;
    const done = await sliced(() => {
      const end = Math.min(to, next + ITEMS_PER_STEP);
      for (; next < end; next++) out[next - from] = read(next);
      return next === to;
    });
    return done ? out : null;
  };
  /** The postings of `kind` for the items `from` to `to`, built here in slices; null once cancelled. */
  const buildHere = async (kind: 'names' | 'codes', from: number, to: number): Promise<PostingsPart | null> => {
    if (!(await pause())) return null;
    const texts = await slicedMap(from, to, (i) => (kind === 'names' ? entries[i].text : entries[i].codes));
    if (!texts) return null;
    const builder = kind === 'names' ? namePostingsBuilder(texts) : codePostingsBuilder(texts);
    return (await sliced(() => builder.run(ITEMS_PER_STEP))) ? { first: from, postings: builder.result() } : null;
  };
  const ready = (async (): Promise<CatalogIndex | null> => {
    try {
      const start = options.startWorker ?? startPageWorker;
      const buffers = new SliceBuffers();
      // The name postings are most of the work: in parts, a few on each of their workers, one
      // after another, so a worker places one part's keys while the next part's slices come in.
      const bounds = partBounds(items.length);
      const partCount = bounds.length - 1;
      const workerCount = Math.min(NAME_WORKERS, partCount);
      const workerOf = (k: number) => Math.floor((k * workerCount) / partCount);
      const names: (RemoteJob | null)[] = [];
      for (let w = 0; w < workerCount; w++) {
        const parts = [...Array(partCount).keys()].filter((k) => workerOf(k) === w);
        const started = remoteJobs(
          parts.map((k) => ({ kinds: ['names'] as PostingsKind[], count: bounds[k + 1] - bounds[k] })),
          start,
          buffers,
        );
        names.push(...(started ?? parts.map(() => null)));
      }
      const codes = remoteJob(['codes', 'barcodes'], items.length, start, buffers);
      const idJob = remoteJob(['ids'], items.length, start, buffers);
      for (const job of [...names, codes, idJob]) if (job) jobs.push(job);
      const live = (job: RemoteJob | null): job is RemoteJob => job !== null && job.alive();
      // The slices for the workers first, so they start at once; a map here for a table no worker
      // makes. In this order: every name worker's first part side by side with the barcodes, so
      // each places those keys while the rest comes in (the barcodes' worker has the most to do);
      // then the name workers' other parts side by side with the ids.
      const partStep = Math.ceil(ITEMS_PER_SLICE / workerCount);
      const partSends = (k: number): Send[] =>
        ranges(bounds[k], bounds[k + 1], partStep).map(([from, to]) => () => {
          const job = names[k];
          if (live(job)) job.send(postingsSlice('names', items, from, to, buffers.take));
          if (to === bounds[k + 1] && live(job)) job.end();
        });
      const partsOf = (w: number) => [...Array(partCount).keys()].filter((k) => workerOf(k) === w);
      const firstParts = [...Array(workerCount).keys()].map((w) => partSends(partsOf(w)[0]));
      const otherParts = [...Array(workerCount).keys()].map((w) => partsOf(w).slice(1).flatMap(partSends));
      const codeSends = ranges(0, items.length, 2 * ITEMS_PER_SLICE).map(([from, to]): Send => () => {
        // In buffers of their own: the barcodes' worker keeps its slices.
        if (live(codes)) codes.send(postingsSlice('codes', items, from, to));
        if (!codes) barcodes.run(to - from);
        if (to === items.length && live(codes)) codes.end();
      });
      const idSends = ranges(0, items.length, ITEMS_PER_SLICE).map(([from, to]): Send => () => {
        if (live(idJob)) idJob.send(postingsSlice('ids', items, from, to, buffers.take));
        if (!idJob) ids.run(to - from);
      });
      const sends = [...sideBySide([...firstParts, codeSends]), ...sideBySide([...otherParts, idSends])];
      let next = 0;
      const sent = await sliced(() => {
        if (next < sends.length) sends[next++]();
        return next === sends.length;
      });
      if (!sent) return null;
      const stages: Record<string, number> = { sent: now() - started };
      for (const job of jobs) job.end();
      if (!(await pause())) return null;
      if (!(await sliced(() => entryItems.run(ITEMS_PER_STEP)))) return null;
      stages.entries = now() - started;
      const answered = (kind: string, result: Promise<PostingsBuilt[] | null> | undefined) =>
        result?.then((answer) => {
          stages[kind] = now() - started;
          return answer;
        }) ?? null;
      const [coded, byIdTable, ...named] = await Promise.all([
        answered('codes', codes?.result),
        answered('ids', idJob?.result),
        ...names.map((job, k) => answered(names.length > 1 ? `names ${k + 1}` : 'names', job?.result)),
      ]);
      if (cancelled) return null;
      resumed = now();
      const usedWorker = named.every((n) => n !== null) && coded !== null && byIdTable !== null;
      const postingsOf = (built: PostingsBuilt | undefined) => (built && 'postings' in built ? built.postings : null);
      const tableOf = (built: PostingsBuilt | undefined) => (built && 'table' in built ? built.table : null);
      const idTableBuilt = tableOf(byIdTable?.[0]);
      if (idTableBuilt) idView = idTable(items, idTableBuilt);
      else if (!(await sliced(() => ids.run(ITEMS_PER_STEP)))) return null;
      const barcodeTableBuilt = tableOf(coded?.[1]);
      if (barcodeTableBuilt) barcodeView = barcodeTable(items, barcodeTableBuilt);
      else if (!(await sliced(() => barcodes.run(ITEMS_PER_STEP)))) return null;
      const nameParts: PostingsPart[] = [];
      for (let k = 0; k < names.length; k++) {
        const got = postingsOf(named[k]?.[0]);
        const part = got ? { first: bounds[k], postings: got } : await buildHere('names', bounds[k], bounds[k + 1]);
        if (!part) return null;
        nameParts.push(part);
      }
      const codesGot = postingsOf(coded?.[0]);
      const codePart = codesGot ? { first: 0, postings: codesGot } : await buildHere('codes', 0, items.length);
      if (!codePart) return null;
      postings = { names: nameParts, codes: [codePart] };
      longestSlice = Math.max(longestSlice, now() - resumed);
      if (!options.now) {
        const tables = [idTableBuilt, barcodeTableBuilt].flatMap((t) => (t ? [t.slots, t.starts, t.positions, t.hashes] : []));
        const lists = [...postings.names, ...postings.codes].flatMap(({ postings: p }) => [p.offsets, p.lists, p.denseSlot, p.counts, p.bits]);
        const arrayBytes = [...tables, ...lists].reduce((sum, a) => sum + a.byteLength, 0);
        markBuilt(started, now(), longestSlice, usedWorker, items.length, stages, arrayBytes);
      }
      return index;
    } finally {
      for (const job of jobs) job.stop();
      turns.close();
    }
  })();
  return {
    index,
    ready,
    cancel() {
      cancelled = true;
      for (const job of jobs) job.stop();
    },
  };
}
