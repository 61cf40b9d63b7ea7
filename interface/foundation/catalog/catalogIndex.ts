// The catalogue index: items by barcode, by weight PLU, by id, and folded names for search, with
// the postings that let name search skip the items that cannot match.
import type { CatalogItem } from '../values/catalogItem';
import { pageTurnsOr, type YieldToPage } from '../platform/pageTurns';
import type { CatalogEntries } from './catalogEntry';
import { foldForSearch } from './fold';
import { findGroup, groupPositions, hashKey, type KeyTable } from './keyTable';
import { postingsSlice, postingsTextOf, type PostingsBuilt, type PostingsKind } from './postingsJob';
import { SliceBuffers, remoteJob, remoteJobs, startPageWorker, type PostingsWorker, type RemoteJob } from './indexWorkers';
import { postingsArrays, shortParts } from './postings';
import {
  NAME_WORKERS,
  buildSearchPostings,
  codePostingsBuilder,
  namePostingsBuilder,
  partBounds,
  type PostingsPart,
  type SearchPostings,
} from './searchPostings';

export { SliceBuffers, sameThreadWorker, type PostingsWorker } from './indexWorkers';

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
  readonly entries: CatalogEntries;
  /** Candidates for name search; null while still being built, and search walks the entries. */
  readonly postings: SearchPostings | null;
}

/**
 * The entries of a catalogue, each folded name made when first read and kept: with the postings
 * built on a worker, the page folds only the names a search checks. (Joining an item's codes
 * costs nothing worth keeping: most items have one.) One object for the catalogue rather than
 * one an item: at a million items, 24 MB of entries.
 */
class Entries implements CatalogEntries {
  private readonly folded: (string | undefined)[];

  constructor(private readonly items: readonly CatalogItem[]) {
    this.folded = new Array<string | undefined>(items.length);
  }

  get length(): number {
    return this.items.length;
  }

  item(position: number): CatalogItem {
    return this.items[position];
  }

  text(position: number): string {
    return (this.folded[position] ??= foldForSearch(postingsTextOf('names', this.items[position])));
  }

  codes(position: number): string {
    return postingsTextOf('codes', this.items[position]);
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

/** The PLUs, the first item of each. */
const pluPass = (items: readonly CatalogItem[], byPlu: Map<number, CatalogItem>) =>
  new ItemPass(items, (item) => {
    const plu = item.weightPlu;
    if (typeof plu === 'number' && Number.isInteger(plu) && plu !== 0 && !byPlu.has(plu)) byPlu.set(plu, item);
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
  const entries = new Entries(items);
  const byPlu = new Map<number, CatalogItem>();
  pluPass(items, byPlu).run();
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

const ITEMS_PER_STEP = 1024;

/**
 * A performance entry per finished build, for the figures taken in the real window: how long it
 * took, its longest stretch on the page's thread, whether workers did every job, when each stage
 * ended, and the bytes of its postings and tables.
 */
function markBuilt(
  start: number,
  end: number,
  longest: { ms: number; endedAt: number },
  worker: boolean,
  items: number,
  stages: Record<string, number>,
  arrayBytes: number,
) {
  try {
    const detail = { longestSliceMs: longest.ms, longestEndedMs: longest.endedAt - start, worker, items, stages, arrayBytes };
    globalThis.performance?.measure?.('catalog index', { start, end, detail });
  } catch {
    // A timeline without user timing: the figures are only missing.
  }
}

/** Items packed into one message for a worker: fewer, larger messages cost the page less. */
const ITEMS_PER_SLICE = 4 * ITEMS_PER_STEP;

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
 * The index of one build, usable at once and whole whenever read: each map or list not yet there
 * is filled by its pass the moment it is read, until the workers' tables take over.
 */
class LazyIndex {
  readonly barcodeMap = new Map<string, CatalogItem[]>();
  readonly barcodes: ItemPass;
  readonly idMap = new Map<string, CatalogItem>();
  readonly ids: ItemPass;
  readonly entries: Entries;
  readonly byPlu = new Map<number, CatalogItem>();
  readonly pluItems: ItemPass;
  barcodeView: KeyedItems<string, CatalogItem[]> | null = null;
  idView: KeyedItems<string, CatalogItem> | null = null;
  postings: SearchPostings | null = null;
  private walks = 0;
  readonly index: CatalogIndex;

  constructor(private readonly items: readonly CatalogItem[]) {
    this.barcodes = barcodeMapPass(items, this.barcodeMap);
    this.ids = idMapPass(items, this.idMap);
    this.entries = new Entries(items);
    this.pluItems = pluPass(items, this.byPlu);
    const self = this;
    const byId: KeyedItems<string, CatalogItem> = {
      get size() {
        return (self.idView ?? (self.ids.run(), self.idMap)).size;
      },
      get: (id) => this.byIdNow(id),
    };
    this.index = {
      get byBarcode() {
        if (self.barcodeView) return self.barcodeView;
        self.barcodes.run();
        return self.barcodeMap;
      },
      get byPlu() {
        self.pluItems.run();
        return self.byPlu;
      },
      byId,
      entries: this.entries,
      get postings() {
        return self.postings;
      },
    };
  }

  private byIdNow(id: string): CatalogItem | undefined {
    if (this.idView) return this.idView.get(id);
    const { items } = this;
    if (!this.ids.done && this.walks < ID_WALKS) {
      this.walks += 1;
      for (let k = items.length - 1; k >= 0; k--) if (items[k]._id === id) return items[k];
      return undefined;
    }
    this.ids.run();
    return this.idMap.get(id);
  }
}

/** One clock for every stretch of work between two yields, and the longest of them. */
class Slices {
  private resumed: number;
  longest = 0;
  /** When the longest stretch ended. */
  longestEnded = 0;

  constructor(
    private readonly now: () => number,
    private readonly sliceMs: number,
    private readonly yieldToPage: YieldToPage,
    private readonly cancelled: () => boolean,
  ) {
    this.resumed = now();
  }

  /** Work starts again here (after an await that was no yield of this build). */
  resume(): void {
    this.resumed = this.now();
  }

  /** The stretch since the last yield, counted among the longest. */
  close(): void {
    const now = this.now();
    if (now - this.resumed > this.longest) {
      this.longest = now - this.resumed;
      this.longestEnded = now;
    }
  }

  /** Gives the page its thread back; false once cancelled. */
  async pause(): Promise<boolean> {
    this.close();
    await this.yieldToPage();
    this.resume();
    return !this.cancelled();
  }

  /** Runs `step` until it reports done, yielding every `sliceMs`; false once cancelled. */
  async run(step: () => boolean): Promise<boolean> {
    while (!step()) {
      if (this.now() - this.resumed >= this.sliceMs && !(await this.pause())) return false;
    }
    return true;
  }

  /** `read(i)` of the items `from` to `to`; null once cancelled. */
  async map<T>(from: number, to: number, read: (i: number) => T): Promise<T[] | null> {
    const out = new Array<T>(to - from);
    let next = from;
    const done = await this.run(() => {
      const end = Math.min(to, next + ITEMS_PER_STEP);
      for (; next < end; next++) out[next - from] = read(next);
      return next === to;
    });
    return done ? out : null;
  }
}

/** The workers' jobs of one build: the name parts (null where no worker took one), barcodes, ids. */
interface BuildJobs {
  bounds: number[];
  workerCount: number;
  /** The parts of the names on name worker `w`. */
  partsOf(w: number): number[];
  names: (RemoteJob | null)[];
  codes: RemoteJob | null;
  ids: RemoteJob | null;
}

/**
 * The name postings are most of the work: in parts, a few on each of their workers, one after
 * another, so a worker places one part's keys while the next part's slices come in.
 */
function startJobs(count: number, start: () => PostingsWorker | null, buffers: SliceBuffers): BuildJobs {
  const bounds = partBounds(count);
  const partCount = bounds.length - 1;
  const workerCount = Math.min(NAME_WORKERS, partCount);
  const partsOf = (w: number) => [...Array(partCount).keys()].filter((k) => Math.floor((k * workerCount) / partCount) === w);
  const names: (RemoteJob | null)[] = [];
  for (let w = 0; w < workerCount; w++) {
    const parts = partsOf(w);
    const started = remoteJobs(
      parts.map((k) => ({ kinds: ['names'] as PostingsKind[], count: bounds[k + 1] - bounds[k] })),
      start,
      buffers,
    );
    names.push(...(started ?? parts.map(() => null)));
  }
  return {
    bounds,
    workerCount,
    partsOf,
    names,
    codes: remoteJob(['codes', 'barcodes'], count, start, buffers),
    ids: remoteJob(['ids'], count, start, buffers),
  };
}

const live = (job: RemoteJob | null): job is RemoteJob => job !== null && job.alive();

/**
 * The slices for the workers, sent first so they start at once; a map here for a table no worker
 * makes. In this order: every name worker's first part side by side with the barcodes, so each
 * places those keys while the rest comes in (the barcodes' worker has the most to do); then the
 * name workers' other parts side by side with the ids.
 */
function workerSends(items: readonly CatalogItem[], jobs: BuildJobs, buffers: SliceBuffers, lazy: LazyIndex): Send[] {
  const { bounds, names, codes, ids } = jobs;
  const partStep = Math.ceil(ITEMS_PER_SLICE / jobs.workerCount);
  const partSends = (k: number): Send[] =>
    ranges(bounds[k], bounds[k + 1], partStep).map(([from, to]) => () => {
      const job = names[k];
      if (live(job)) job.send(postingsSlice('names', items, from, to, buffers.take));
      if (to === bounds[k + 1] && live(job)) job.end();
    });
  const workers = [...Array(jobs.workerCount).keys()];
  const firstParts = workers.map((w) => partSends(jobs.partsOf(w)[0]));
  const otherParts = workers.map((w) => jobs.partsOf(w).slice(1).flatMap(partSends));
  const codeSends = ranges(0, items.length, 2 * ITEMS_PER_SLICE).map(([from, to]): Send => () => {
    // In buffers of their own: the barcodes' worker keeps its slices.
    if (live(codes)) codes.send(postingsSlice('codes', items, from, to));
    if (!codes) lazy.barcodes.run(to - from);
    if (to === items.length && live(codes)) codes.end();
  });
  const idSends = ranges(0, items.length, ITEMS_PER_SLICE).map(([from, to]): Send => () => {
    if (live(ids)) ids.send(postingsSlice('ids', items, from, to, buffers.take));
    if (!ids) lazy.ids.run(to - from);
  });
  return [...sideBySide([...firstParts, codeSends]), ...sideBySide([...otherParts, idSends])];
}

/** What the workers answered: each job's built parts, null where a job has none. */
interface Answers {
  coded: PostingsBuilt[] | null;
  byIdTable: PostingsBuilt[] | null;
  named: (PostingsBuilt[] | null)[];
}

/** A job's postings parts, each from its first item of the catalogue (the job's own first at `from`). */
const partsOf = (built: PostingsBuilt | undefined, from: number): PostingsPart[] | null =>
  built && 'parts' in built ? built.parts.map((p) => ({ first: from + p.first, postings: p.postings })) : null;
const tableOf = (built: PostingsBuilt | undefined) => (built && 'table' in built ? built.table : null);

/** The bytes of the postings and of the workers' tables. */
function arrayBytesOf(postings: SearchPostings, tables: (KeyTable | null)[]): number {
  const tableArrays = tables.flatMap((t) => (t ? [t.slots, t.starts, t.positions, t.hashes] : []));
  const lists = [...postings.names, ...postings.codes].flatMap(({ postings: p }) => postingsArrays(p));
  return [...tableArrays, ...lists].reduce((sum, a) => sum + a.byteLength, 0);
}

/** One build in slices: what the page does itself, and what it hands the workers and takes back. */
class SlicedBuild {
  readonly lazy: LazyIndex;
  readonly jobs: RemoteJob[] = [];
  cancelled = false;
  private readonly now: () => number;
  private readonly slices: Slices;
  private readonly turns: { yieldToPage: YieldToPage; close(): void };
  private readonly started: number;
  private readonly stages: Record<string, number> = {};

  constructor(
    private readonly items: readonly CatalogItem[],
    private readonly options: CatalogIndexBuildOptions,
  ) {
    this.lazy = new LazyIndex(items);
    this.now = options.now ?? (() => performance.now());
    this.turns = pageTurnsOr(options.yieldToPage);
    this.started = this.now();
    this.slices = new Slices(this.now, options.sliceMs ?? 10, this.turns.yieldToPage, () => this.cancelled);
  }

  private stage(name: string): void {
    this.stages[name] = this.now() - this.started;
  }

  async run(): Promise<CatalogIndex | null> {
    try {
      const buffers = new SliceBuffers();
      const jobs = startJobs(this.items.length, this.options.startWorker ?? startPageWorker, buffers);
      for (const job of [...jobs.names, jobs.codes, jobs.ids]) if (job) this.jobs.push(job);
      const sends = workerSends(this.items, jobs, buffers, this.lazy);
      let next = 0;
      const sendNext = () => {
        if (next < sends.length) sends[next++]();
        return next === sends.length;
      };
      if (!(await this.slices.run(sendNext))) return null;
      this.stage('sent');
      for (const job of this.jobs) job.end();
      if (!(await this.slices.pause())) return null;
      if (!(await this.slices.run(() => this.lazy.pluItems.run(ITEMS_PER_STEP)))) return null;
      this.stage('PLUs');
      const answers = await this.answers(jobs);
      if (this.cancelled) return null;
      this.slices.resume();
      return await this.finish(jobs, answers);
    } finally {
      for (const job of this.jobs) job.stop();
      this.turns.close();
    }
  }

  private async answers(jobs: BuildJobs): Promise<Answers> {
    const answered = (kind: string, result: Promise<PostingsBuilt[] | null> | undefined) =>
      result?.then((answer) => {
        this.stage(kind);
        return answer;
      }) ?? null;
    const [coded, byIdTable, ...named] = await Promise.all([
      answered('codes', jobs.codes?.result),
      answered('ids', jobs.ids?.result),
      ...jobs.names.map((job, k) => answered(jobs.names.length > 1 ? `names ${k + 1}` : 'names', job?.result)),
    ]);
    return { coded, byIdTable, named };
  }

  /** The tables and postings from the answers, what is missing built here; null once cancelled. */
  private async finish(jobs: BuildJobs, { coded, byIdTable, named }: Answers): Promise<CatalogIndex | null> {
    const { lazy, items, slices } = this;
    const idTableBuilt = tableOf(byIdTable?.[0]);
    if (idTableBuilt) lazy.idView = idTable(items, idTableBuilt);
    else if (!(await slices.run(() => lazy.ids.run(ITEMS_PER_STEP)))) return null;
    const barcodeTableBuilt = tableOf(coded?.[1]);
    if (barcodeTableBuilt) lazy.barcodeView = barcodeTable(items, barcodeTableBuilt);
    else if (!(await slices.run(() => lazy.barcodes.run(ITEMS_PER_STEP)))) return null;
    const nameParts: PostingsPart[] = [];
    for (let k = 0; k < jobs.names.length; k++) {
      const parts = partsOf(named[k]?.[0], jobs.bounds[k]) ?? (await this.buildHere('names', jobs.bounds[k], jobs.bounds[k + 1]));
      if (!parts) return null;
      nameParts.push(...parts);
    }
    const codeParts = partsOf(coded?.[0], 0) ?? (await this.buildHere('codes', 0, items.length));
    if (!codeParts) return null;
    lazy.postings = { names: nameParts, codes: codeParts };
    slices.close();
    if (!this.options.now) {
      const usedWorker = named.every((n) => n !== null) && coded !== null && byIdTable !== null;
      const arrayBytes = arrayBytesOf(lazy.postings, [idTableBuilt, barcodeTableBuilt]);
      markBuilt(this.started, this.now(), { ms: slices.longest, endedAt: slices.longestEnded }, usedWorker, items.length, this.stages, arrayBytes);
    }
    return lazy.index;
  }

  /** The postings of `kind` for the items `from` to `to`, built here in slices, in the parts `shortParts` cuts; null once cancelled. */
  private async buildHere(kind: 'names' | 'codes', from: number, to: number): Promise<PostingsPart[] | null> {
    const { slices, lazy } = this;
    const cuts = shortParts(from, to);
    const parts: PostingsPart[] = [];
    for (let k = 0; k + 1 < cuts.length; k++) {
      if (!(await slices.pause())) return null;
      const texts = await slices.map(cuts[k], cuts[k + 1], (i) => (kind === 'names' ? lazy.entries.text(i) : lazy.entries.codes(i)));
      if (!texts) return null;
      const builder = kind === 'names' ? namePostingsBuilder(texts) : codePostingsBuilder(texts);
      if (!(await slices.run(() => builder.run(ITEMS_PER_STEP)))) return null;
      parts.push({ first: cuts[k], postings: builder.result() });
    }
    return parts;
  }
}

/**
 * Builds the index without holding the page for more than `sliceMs` at a time. The items go to
 * workers a slice at a time as soon as the build starts (the names in parts, one a worker;
 * barcodes, for their postings and their table; ids), and the workers build the postings and
 * the tables by barcode and id (most of the work) while the page makes its entries; what a
 * missing or failed worker leaves is built here in slices as well.
 */
export function startCatalogIndex(items: readonly CatalogItem[], options: CatalogIndexBuildOptions = {}): CatalogIndexBuild {
  const build = new SlicedBuild(items, options);
  return {
    index: build.lazy.index,
    ready: build.run(),
    cancel() {
      build.cancelled = true;
      for (const job of build.jobs) job.stop();
    },
  };
}
