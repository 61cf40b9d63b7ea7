// The search postings and the tables of items by barcode and by id as jobs for worker threads,
// so they run side by side: the names in parts, a few on each of their workers in turn; barcodes
// (their postings and their table, from the same slices) on another; ids on one more. The page sends the items a slice at a
// time, as the UTF-16 units of their texts in buffers handed over without a copy, so it never
// copies a string on the way (ids go as hashes: their table only proposes, the page checks the
// id itself); a worker reads each slice as it arrives (the postings count its keys), and once the
// last one is in only the rest is left. A worker that keeps nothing of a slice once read (names
// are kept folded, table keys as their hashes) gives its buffers back, and the page writes its next
// slices into them: memory the page has not used before costs it a page fault every 4 KiB,
// several times the writing itself. The results come back as typed arrays handed over without a
// copy.
import type { CatalogItem } from '../values/catalogItem';
import { foldForSearch } from './fold';
import { KeyTableBuilder, hashKey, hashUnits, keyTableBuffers, type KeyTable } from './keyTable';
import { CHAR_CLASS, CODE_KEYS, NAME_KEYS, classGrams, unitCodeGrams } from './nameGrams';
import { PostingsBuilder, postingsArrays, shortParts, type Postings } from './postings';

/** Name postings, barcode postings, the table by barcode, the table by id. */
export type PostingsKind = 'names' | 'codes' | 'barcodes' | 'ids';

/**
 * One slice of items as the page sends it, in buffers handed over without a copy (strings would
 * each be copied on the way): the UTF-16 units of its texts, or for ids their hashes. Names:
 * `ends[i]` is where item i's text ends among the units. Barcodes: `parts[j]` is where barcode j
 * ends, `ends[i]` where item i's barcodes end among them.
 */
export type PostingsSlice = TextSlice | HashSlice;

export interface TextSlice {
  units: Uint16Array;
  ends: Uint32Array;
  parts?: Uint32Array;
}

/** Ids: `hashes[i]` is `hashKey` of item i's id text. */
export interface HashSlice {
  hashes: Uint32Array;
}

/**
 * The page's messages for one job: what to build and for how many items, the slices in order,
 * the end. A worker may take another job after that one's end.
 */
export type PostingsMessage = { kinds: PostingsKind[]; count: number } | { slice: PostingsSlice } | { end: true };

/** Postings in parts (each from its `first` item of the job's, in order), or a table. */
export type PostingsBuilt = { parts: { first: number; postings: Postings }[] } | { table: KeyTable };

/**
 * A job's one answer: what it built, in the order of the kinds asked for, or its first error.
 * Before it, after each slice read: that slice's buffers, given back for the page's next slices.
 */
export type PostingsAnswer = { built: PostingsBuilt[] } | { error: string } | { spare: ArrayBuffer[] };

/** Where a slice's arrays are written: a buffer of at least `bytes` bytes. */
export type SliceMemory = (bytes: number) => ArrayBuffer;

const freshMemory: SliceMemory = (bytes) => new ArrayBuffer(bytes);

/** What the search reads of an item for `kind`: its name, or its barcodes joined as entries hold them. */
export function postingsTextOf(kind: PostingsKind, item: CatalogItem): string {
  if (kind === 'names') return String(item.name ?? '');
  return (Array.isArray(item.barcodes) ? item.barcodes : []).join('\n');
}

/** The text an item's id is hashed by (the page checks the id itself). */
export const idText = (item: CatalogItem): string => String(item._id);

/** The hashes of the ids of items `from` to `to`. */
function idSlice(items: readonly CatalogItem[], from: number, to: number, memory: SliceMemory): HashSlice {
  const hashes = new Uint32Array(memory(4 * (to - from)), 0, to - from);
  for (let k = from; k < to; k++) hashes[k - from] = hashKey(idText(items[k]));
  return { hashes };
}

/**
 * The slice of items `from` to `to` for the `kind` job ('barcodes' takes the slice of 'codes'),
 * its arrays written into `memory`.
 */
export function postingsSlice(kind: 'ids', items: readonly CatalogItem[], from: number, to: number, memory?: SliceMemory): HashSlice;
export function postingsSlice(kind: Exclude<PostingsKind, 'ids'>, items: readonly CatalogItem[], from: number, to: number, memory?: SliceMemory): TextSlice;
export function postingsSlice(kind: PostingsKind, items: readonly CatalogItem[], from: number, to: number, memory?: SliceMemory): PostingsSlice;
export function postingsSlice(kind: PostingsKind, items: readonly CatalogItem[], from: number, to: number, memory = freshMemory): PostingsSlice {
  if (kind === 'ids') return idSlice(items, from, to, memory);
  const count = to - from;
  const texts: string[] = [];
  const ends = new Uint32Array(memory(4 * count), 0, count);
  let length = 0;
  if (kind === 'names') {
    for (let k = 0; k < count; k++) {
      const text = String(items[from + k].name ?? '');
      texts.push(text);
      ends[k] = length += text.length;
    }
    return { units: unitsOf(texts, length, memory), ends };
  }
  for (let k = 0; k < count; k++) {
    const list = items[from + k].barcodes as unknown[];
    if (Array.isArray(list)) for (let b = 0; b < list.length; b++) texts.push(list[b] == null ? '' : String(list[b]));
    ends[k] = texts.length;
  }
  const parts = new Uint32Array(memory(4 * texts.length), 0, texts.length);
  for (let j = 0; j < texts.length; j++) parts[j] = length += texts[j].length;
  return { units: unitsOf(texts, length, memory), ends, parts };
}

/** The units of `texts` one after another (`length` of them). */
function unitsOf(texts: readonly string[], length: number, memory: SliceMemory): Uint16Array {
  const units = new Uint16Array(memory(2 * length), 0, length);
  let at = 0;
  for (const text of texts) for (let i = 0; i < text.length; i++) units[at++] = text.charCodeAt(i);
  return units;
}

/** The buffers of a slice, handed over with it. */
export function sliceBuffers(slice: PostingsSlice): ArrayBuffer[] {
  const arrays = 'hashes' in slice ? [slice.hashes] : [slice.units, slice.ends, slice.parts];
  return arrays.filter((a) => a !== undefined).map((a) => a.buffer as ArrayBuffer);
}

/** A slice as a job reads it, checked: every end lies within what it ends. */
function checked(slice: PostingsSlice): PostingsSlice {
  if (slice && 'hashes' in slice) {
    if (!(slice.hashes instanceof Uint32Array)) throw new Error('a slice without its hashes');
    return slice;
  }
  const { units, ends, parts } = slice;
  if (!(units instanceof Uint16Array) || !(ends instanceof Uint32Array) || (parts !== undefined && !(parts instanceof Uint32Array))) {
    throw new Error('a slice without its texts');
  }
  const within = (list: Uint32Array, limit: number) => list.every((end, k) => end <= limit && (k === 0 || end >= list[k - 1]));
  if (!within(ends, parts ? parts.length : units.length) || (parts && !within(parts, units.length))) throw new Error('a slice that does not add up');
  return slice;
}

function textsOf(slice: PostingsSlice): TextSlice {
  if ('hashes' in slice) throw new Error('a slice without its texts');
  return slice;
}

function hashesOf(slice: PostingsSlice): HashSlice {
  if (!('hashes' in slice)) throw new Error('a slice without its hashes');
  return slice;
}

/** A unit whose folded form is not one unit of its own (or depends on its neighbours). */
const SPECIAL = -2;

/** The class of each unit once folded; SPECIAL where the name must be folded as a whole. */
let foldedClassTable: Int8Array | null = null;

/** Made once a worker starts, before the first job: it folds every unit. */
export function foldedClass(): Int8Array {
  if (foldedClassTable) return foldedClassTable;
  const table = new Int8Array(0x10000);
  // A run of units at a time; a run whose folded text is as long maps unit to unit.
  for (let from = 0; from < 0x10000; from += 256) {
    const units = Array.from({ length: 256 }, (_, k) => from + k);
    const folded = foldForSearch(String.fromCharCode(...units));
    for (let k = 0; k < 256; k++) {
      const c = from + k;
      const one = folded.length === 256 ? folded.charCodeAt(k) : -1;
      const alone =
        one >= 0
          ? one
          : (() => {
              const f = foldForSearch(String.fromCharCode(c));
              return f.length === 1 ? f.charCodeAt(0) : -1;
            })();
      table[c] = alone >= 0 ? CHAR_CLASS[alone] : SPECIAL;
    }
  }
  // Surrogates fold as pairs, and capital sigma by its place in the word.
  for (let c = 0xd800; c <= 0xdfff; c++) table[c] = SPECIAL;
  table[0x3a3] = SPECIAL;
  return (foldedClassTable = table);
}

/** The text of `units[from..to)`, lone surrogates kept (a decoder would replace them). */
function textOf(units: Uint16Array, from: number, to: number): string {
  let text = '';
  for (let at = from; at < to; at += 4096) text += String.fromCharCode(...units.subarray(at, Math.min(to, at + 4096)));
  return text;
}

/** The folded names of a slice as the classes of their units, and where each ends. */
function foldedClasses(units: Uint16Array, ends: Uint32Array): { units: Int8Array; ends: Uint32Array } {
  const table = foldedClass();
  const whole = new Map<number, string>();
  const foldedEnds = new Uint32Array(ends.length);
  let total = 0;
  for (let k = 0, from = 0; k < ends.length; from = ends[k], k++) {
    let length = ends[k] - from;
    for (let i = from; i < ends[k]; i++) {
      if (table[units[i]] === SPECIAL) {
        const folded = foldForSearch(textOf(units, from, ends[k]));
        whole.set(k, folded);
        length = folded.length;
        break;
      }
    }
    foldedEnds[k] = total += length;
  }
  const classes = new Int8Array(total);
  for (let k = 0, from = 0, at = 0; k < ends.length; from = ends[k], k++) {
    const folded = whole.get(k);
    if (folded === undefined) for (let i = from; i < ends[k]; i++) classes[at++] = table[units[i]];
    else for (let i = 0; i < folded.length; i++) classes[at++] = CHAR_CLASS[folded.charCodeAt(i)];
  }
  return { units: classes, ends: foldedEnds };
}

interface HeldSlice {
  first: number;
  /** Classes of the folded names, or the barcodes' units. */
  units: Int8Array | Uint16Array;
  ends: Uint32Array;
  parts?: Uint32Array;
}

/**
 * A worker's postings job: counts each slice as it comes, builds the rest at the end; in the
 * parts `shortParts` cuts its items into.
 */
class PostingsJob {
  /** Barcodes are read again at the end; names are kept folded, in arrays of the job's own. */
  readonly holdsSlices: boolean;
  private readonly slices: HeldSlice[] = [];
  private readonly builders: PostingsBuilder[];
  private readonly cuts: number[];
  private received = 0;
  // The slice last read: each part's builder reads its items in order, twice.
  private at = 0;

  constructor(
    private readonly kind: 'names' | 'codes',
    private readonly count: number,
  ) {
    this.holdsSlices = kind === 'codes';
    const keysOf =
      kind === 'names'
        ? (p: number, out: Int32Array) => this.read(p, (s, from, to) => classGrams(s.units as Int8Array, from, to, out))
        : (p: number, out: Int32Array) =>
            this.read(p, (s, from, to) => {
              // Barcode by barcode: no window crosses the line feed between two.
              const parts = s.parts!;
              let n = 0;
              for (let j = from; j < to; j++) n = unitCodeGrams(s.units as Uint16Array, out, j > 0 ? parts[j - 1] : 0, parts[j], n);
              return n;
            });
    this.cuts = shortParts(0, count);
    this.builders = this.cuts
      .slice(0, -1)
      .map((first, k) => new PostingsBuilder(kind === 'names' ? NAME_KEYS : CODE_KEYS, this.cuts[k + 1] - first, (p, out) => keysOf(first + p, out), 3));
  }

  /** `grams` of item p's range in its slice. */
  private read(p: number, grams: (slice: HeldSlice, from: number, to: number) => number): number {
    const { slices } = this;
    if (p < slices[this.at].first) this.at = 0;
    while (p >= slices[this.at].first + slices[this.at].ends.length) this.at++;
    const s = slices[this.at];
    const k = p - s.first;
    return grams(s, k > 0 ? s.ends[k - 1] : 0, s.ends[k]);
  }

  add(given: PostingsSlice): void {
    const slice = textsOf(given);
    const n = slice.ends.length;
    const first = this.received;
    if (first + n > this.count) throw new Error('more items than announced');
    let longest = 0;
    let held: HeldSlice;
    if (this.kind === 'names') {
      held = { first, ...foldedClasses(slice.units, slice.ends) };
      for (let k = 0, from = 0; k < n; from = held.ends[k], k++) longest = Math.max(longest, held.ends[k] - from);
      longest = 3 * longest + 3;
    } else {
      const parts = slice.parts ?? new Uint32Array(0);
      held = { first, units: slice.units, ends: slice.ends, parts };
      for (let k = 0, from = 0; k < n; k++) {
        const to = slice.ends[k] > 0 ? parts[slice.ends[k] - 1] : 0;
        longest = Math.max(longest, to - from);
        from = to;
      }
    }
    this.slices.push(held);
    this.received += n;
    // The first pass over these items, in the parts they fall in; the second needs every item of a part counted.
    this.builders.forEach((builder, k) => {
      builder.reserve(longest);
      const counted = Math.max(0, Math.min(this.received, this.cuts[k + 1]) - Math.max(first, this.cuts[k]));
      if (counted > 0) builder.run(counted);
    });
  }

  finish(): { answer: PostingsBuilt; transfer: ArrayBuffer[] } {
    if (this.received !== this.count) throw new Error('fewer items than announced');
    const parts = this.builders.map((builder, k) => ({ first: this.cuts[k], postings: builder.result() }));
    const transfer = parts.flatMap(({ postings }) => postingsArrays(postings).map((a) => a.buffer as ArrayBuffer));
    return { answer: { parts }, transfer };
  }
}

/** A worker's table job: each slice's keys go into the table, by their hashes, as they come. */
class TableJob {
  readonly holdsSlices = false;
  private readonly table: KeyTableBuilder;
  private received = 0;

  constructor(
    private readonly kind: 'barcodes' | 'ids',
    private readonly count: number,
  ) {
    this.table = new KeyTableBuilder(count);
  }

  add(slice: PostingsSlice): void {
    const first = this.received;
    if (this.kind === 'ids') {
      const { hashes } = hashesOf(slice);
      if (first + hashes.length > this.count) throw new Error('more items than announced');
      for (let k = 0; k < hashes.length; k++) this.table.add(hashes[k], first + k);
      this.received += hashes.length;
      return;
    }
    const texts = textsOf(slice);
    const { units, ends } = texts;
    const n = ends.length;
    if (first + n > this.count) throw new Error('more items than announced');
    const parts = texts.parts ?? new Uint32Array(0);
    for (let k = 0, j = 0; k < n; k++) {
      for (; j < ends[k]; j++) {
        // Trimmed as String.prototype.trim does: its white space is the search's.
        let from = j > 0 ? parts[j - 1] : 0;
        let to = parts[j];
        while (from < to && CHAR_CLASS[units[from]] < 0) from++;
        while (to > from && CHAR_CLASS[units[to - 1]] < 0) to--;
        if (to > from) this.table.add(hashUnits(units, from, to), first + k);
      }
    }
    this.received += n;
  }

  finish(): { answer: PostingsBuilt; transfer: ArrayBuffer[] } {
    if (this.received !== this.count) throw new Error('fewer items than announced');
    const table = this.table.result();
    return { answer: { table }, transfer: keyTableBuffers(table) };
  }
}

/**
 * Answers the page's messages through `reply`: once, after the end, with what each job built, or
 * with the first error met on the way (jobs that failed answer once the end arrives); and with
 * the buffers of each slice read that no job keeps.
 */
export function postingsJobHandler(reply: (answer: PostingsAnswer, transfer: ArrayBuffer[]) => void): (message: PostingsMessage) => void {
  let jobs: (PostingsJob | TableJob)[] | null = null;
  let failed: string | null = null;
  return (message) => {
    try {
      if (failed !== null && !('end' in message)) return;
      if ('kinds' in message) {
        const { kinds, count } = message;
        jobs = kinds.map((kind) => (kind === 'names' || kind === 'codes' ? new PostingsJob(kind, count) : new TableJob(kind, count)));
      } else if (!jobs) throw new Error('no job before its items');
      else if ('slice' in message) {
        const slice = checked(message.slice);
        for (const job of jobs) job.add(slice);
        if (!jobs.some((job) => job.holdsSlices)) {
          const spare = sliceBuffers(slice);
          reply({ spare }, spare);
        }
      } else if (failed === null) {
        const finished = jobs.map((job) => job.finish());
        jobs = null;
        reply(
          { built: finished.map((f) => f.answer) },
          finished.flatMap((f) => f.transfer),
        );
        return;
      }
    } catch (e) {
      failed ??= e instanceof Error ? e.message : String(e);
    }
    if ('end' in message && failed !== null) reply({ error: failed }, []);
  };
}
