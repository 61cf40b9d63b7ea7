// The search postings and the tables of items by barcode and by id as jobs for worker threads,
// one job a worker, so they run side by side. The page sends the items a slice at a time, each
// slice's texts joined, so it never joins or copies the whole catalogue's text; a worker reads
// each slice as it arrives (the postings count its keys), and once the last one is in only the
// rest is left. The results come back as typed arrays handed over without a copy.
import type { CatalogItem } from '../values/catalogItem';
import { foldForSearch } from './fold';
import { KeyTableBuilder, keyTableBuffers, type KeyTable } from './keyTable';
import { CHAR_CLASS, CODE_KEYS, NAME_KEYS, classGrams, codeGrams } from './nameGrams';
import { PostingsBuilder, type Postings } from './postings';

/** Name postings, barcode postings, the table by barcode, the table by id. */
export type PostingsKind = 'names' | 'codes' | 'barcodes' | 'ids';

/**
 * One slice of items, its texts joined. Names and ids: `ends[i]` is where item i's text ends in
 * `text`. Barcodes: `parts[j]` is where barcode j ends, `ends[i]` where item i's barcodes end
 * among them.
 */
export interface PostingsSlice {
  text: string;
  ends: Uint32Array;
  parts?: Uint32Array;
}

/** The page's messages: what to build and for how many items, the slices in order, the end. */
export type PostingsMessage = { kind: PostingsKind; count: number } | { slice: PostingsSlice } | { end: true };

export type PostingsAnswer = { postings: Postings } | { table: KeyTable } | { error: string };

/** What the search reads of an item for `kind`: its name, or its barcodes joined as entries hold them. */
export function postingsTextOf(kind: PostingsKind, item: CatalogItem): string {
  if (kind === 'names') return String(item.name ?? '');
  return (Array.isArray(item.barcodes) ? item.barcodes : []).join('\n');
}

/** The text an item's id is hashed by (the page checks the id itself). */
export const idText = (item: CatalogItem): string => String(item._id);

/**
 * The slice of items `from` to `to` for the `kind` job ('barcodes' takes the slice of 'codes').
 * Joined a slice at a time: the text of the whole catalogue in one string would be one long copy.
 */
export function postingsSlice(kind: PostingsKind, items: readonly CatalogItem[], from: number, to: number): PostingsSlice {
  const count = to - from;
  const ends = new Uint32Array(count);
  if (kind === 'names' || kind === 'ids') {
    const parts = new Array<string>(count);
    let total = 0;
    for (let k = 0; k < count; k++) {
      parts[k] = kind === 'names' ? String(items[from + k].name ?? '') : idText(items[from + k]);
      ends[k] = total += parts[k].length;
    }
    return { text: parts.join(''), ends };
  }
  const texts: string[] = [];
  for (let k = 0; k < count; k++) {
    const list = items[from + k].barcodes as unknown[];
    if (Array.isArray(list)) for (let b = 0; b < list.length; b++) texts.push(list[b] == null ? '' : String(list[b]));
    ends[k] = texts.length;
  }
  const parts = new Uint32Array(texts.length);
  let total = 0;
  for (let j = 0; j < texts.length; j++) parts[j] = total += texts[j].length;
  return { text: texts.join(''), ends, parts };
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
      const alone = one >= 0 ? one : (() => {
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

/** The folded names of a slice as the classes of their units, and where each ends. */
function foldedClasses(text: string, ends: Uint32Array): { units: Int8Array; ends: Uint32Array } {
  const table = foldedClass();
  const whole = new Map<number, string>();
  const foldedEnds = new Uint32Array(ends.length);
  let total = 0;
  for (let k = 0, from = 0; k < ends.length; from = ends[k], k++) {
    let length = ends[k] - from;
    for (let i = from; i < ends[k]; i++) {
      if (table[text.charCodeAt(i)] === SPECIAL) {
        const folded = foldForSearch(text.slice(from, ends[k]));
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
    if (folded === undefined) for (let i = from; i < ends[k]; i++) classes[at++] = table[text.charCodeAt(i)];
    else for (let i = 0; i < folded.length; i++) classes[at++] = CHAR_CLASS[folded.charCodeAt(i)];
  }
  return { units: classes, ends: foldedEnds };
}

interface HeldSlice {
  first: number;
  /** Classes of the folded names, or the barcodes' text. */
  units: Int8Array | string;
  ends: Uint32Array;
  parts?: Uint32Array;
}

/** A worker's postings job: counts each slice as it comes, builds the rest at the end. */
class PostingsJob {
  private readonly slices: HeldSlice[] = [];
  private readonly builder: PostingsBuilder;
  private received = 0;
  // The slice the builder last read: it reads the items in order, twice.
  private at = 0;

  constructor(
    private readonly kind: 'names' | 'codes',
    private readonly count: number,
  ) {
    const keysOf =
      kind === 'names'
        ? (p: number, out: Int32Array) => this.read(p, (s, from, to) => classGrams(s.units as Int8Array, from, to, out))
        : (p: number, out: Int32Array) =>
            this.read(p, (s, from, to) => {
              // Barcode by barcode: no window crosses the line feed between two.
              const parts = s.parts!;
              let n = 0;
              for (let j = from; j < to; j++) n = codeGrams(s.units as string, out, j > 0 ? parts[j - 1] : 0, parts[j], n);
              return n;
            });
    this.builder = new PostingsBuilder(kind === 'names' ? NAME_KEYS : CODE_KEYS, count, keysOf, 3);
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

  add(slice: PostingsSlice): void {
    const n = slice.ends.length;
    const first = this.received;
    if (first + n > this.count) throw new Error('more items than announced');
    let longest = 0;
    let held: HeldSlice;
    if (this.kind === 'names') {
      held = { first, ...foldedClasses(slice.text, slice.ends) };
      for (let k = 0, from = 0; k < n; from = held.ends[k], k++) longest = Math.max(longest, held.ends[k] - from);
      longest = 3 * longest + 3;
    } else {
      const parts = slice.parts ?? new Uint32Array(0);
      held = { first, units: slice.text, ends: slice.ends, parts };
      for (let k = 0, from = 0; k < n; k++) {
        const to = slice.ends[k] > 0 ? parts[slice.ends[k] - 1] : 0;
        longest = Math.max(longest, to - from);
        from = to;
      }
    }
    this.slices.push(held);
    this.received += n;
    this.builder.reserve(longest);
    // The first pass over these items; the second needs every item counted.
    this.builder.run(n);
  }

  finish(): { answer: PostingsAnswer; transfer: ArrayBuffer[] } {
    if (this.received !== this.count) throw new Error('fewer items than announced');
    const postings = this.builder.result();
    const { offsets, lists, denseSlot, counts, bits } = postings;
    return { answer: { postings }, transfer: [offsets, lists, denseSlot, counts, bits].map((a) => a.buffer as ArrayBuffer) };
  }
}

/** A worker's table job: each slice's keys go into the table as they come. */
class TableJob {
  private readonly table: KeyTableBuilder;
  private received = 0;

  constructor(
    private readonly kind: 'barcodes' | 'ids',
    private readonly count: number,
  ) {
    this.table = new KeyTableBuilder(count);
  }

  add(slice: PostingsSlice): void {
    const { text, ends } = slice;
    const n = ends.length;
    const first = this.received;
    if (first + n > this.count) throw new Error('more items than announced');
    if (this.kind === 'ids') {
      for (let k = 0, from = 0; k < n; from = ends[k], k++) this.table.add(text.slice(from, ends[k]), first + k, 0);
    } else {
      const parts = slice.parts ?? new Uint32Array(0);
      for (let k = 0, j = 0; k < n; k++) {
        for (let index = 0; j < ends[k]; j++, index++) {
          const code = text.slice(j > 0 ? parts[j - 1] : 0, parts[j]).trim();
          if (code) this.table.add(code, first + k, index);
        }
      }
    }
    this.received += n;
  }

  finish(): { answer: PostingsAnswer; transfer: ArrayBuffer[] } {
    if (this.received !== this.count) throw new Error('fewer items than announced');
    const table = this.table.result();
    return { answer: { table }, transfer: keyTableBuffers(table) };
  }
}

/**
 * Answers the page's messages through `reply`: the postings after the end, or the first error
 * met on the way (a job that failed answers once its end arrives, with that error).
 */
export function postingsJobHandler(reply: (answer: PostingsAnswer, transfer: ArrayBuffer[]) => void): (message: PostingsMessage) => void {
  let job: PostingsJob | TableJob | null = null;
  let failed: string | null = null;
  return (message) => {
    try {
      if (failed !== null && !('end' in message)) return;
      if ('count' in message) {
        const { kind, count } = message;
        job = kind === 'names' || kind === 'codes' ? new PostingsJob(kind, count) : new TableJob(kind, count);
      }
      else if (!job) throw new Error('no job before its items');
      else if ('slice' in message) job.add(message.slice);
      else if (failed === null) {
        const { answer, transfer } = job.finish();
        job = null;
        reply(answer, transfer);
        return;
      }
    } catch (e) {
      failed ??= e instanceof Error ? e.message : String(e);
    }
    if ('end' in message && failed !== null) reply({ error: failed }, []);
  };
}
