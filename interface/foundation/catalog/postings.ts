// Postings of short character n-grams: for each key, the catalogue positions that carry it, in
// ascending order. A key held by many items is kept as a bit set instead of a list (never larger
// than the list it replaces), so a membership test there is one bit. Of the key space only one
// bit a key is kept (whether the key has a list) with a running count a word, and list starts
// for the keys that have one: a list's length is the distance to the next start, and the few
// bit-set keys are found by a search among them. Written by hand: the search
// must give exactly the linear pass's results (substring matches, catalogue order), which the
// full-text libraries do not offer at this speed.

/** The keys of one item, without repeats; `emit` returns how many it wrote into `out`. */
export type KeysOf = (position: number, out: Int32Array) => number;

export interface Postings {
  readonly keyCount: number;
  readonly itemCount: number;
  /** Bit k: key k has a list in `lists` (a dense key has none). */
  readonly present: Uint32Array;
  /** Keys with a list before word w of `present`. */
  readonly rank: Uint32Array;
  /** Where the list of the i-th key with a list starts in `lists`, and the end after the last. */
  readonly starts: Uint32Array;
  /** Two bytes a position where every position fits (up to `SHORT_POSITIONS` items), else four. */
  readonly lists: Uint16Array | Uint32Array;
  /** The dense keys in ascending order: the key at index s has bit-set slot s. */
  readonly denseKeys: Uint32Array;
  /** Items of each dense key, by slot. */
  readonly denseCounts: Uint32Array;
  readonly bits: Uint32Array;
  readonly words: number;
}

/** Every typed array of `postings`: what a worker hands over, and what their memory adds up to. */
export function postingsArrays(p: Postings): (Uint16Array | Uint32Array)[] {
  return [p.present, p.rank, p.starts, p.lists, p.denseKeys, p.denseCounts, p.bits];
}

/** Postings of up to this many items keep their positions in two bytes each. */
export const SHORT_POSITIONS = 0x10000;

/**
 * Where the postings of the items `from` to `to` are cut into parts so that each keeps its
 * positions in two bytes (half the memory of a large catalogue's lists), and the end: as even as
 * can be, one part up to `SHORT_POSITIONS` items.
 */
export function shortParts(from: number, to: number): number[] {
  const n = Math.max(1, Math.ceil((to - from) / SHORT_POSITIONS));
  return Array.from({ length: n + 1 }, (_, k) => from + Math.round((k * (to - from)) / n));
}

/** A key becomes a bit set once its list would be at least as large. */
function denseFrom(itemCount: number): number {
  const bitsAPosition = itemCount <= SHORT_POSITIONS ? 16 : 32;
  return Math.max(64, Math.ceil(itemCount / bitsAPosition));
}

/**
 * Builds postings in two passes over the items (count, then fill). `step` is called between
 * slices of work so a caller can yield; it returns false to stop and throw away the build.
 */
export class PostingsBuilder {
  // Per key, side by side so one cache line serves a key: the last position seen (repeats within
  // an item count once), the count, the bit-set slot or -1, the write cursor.
  private readonly state: Int32Array;
  private scratch: Int32Array;
  private present: Uint32Array | null = null;
  private rank: Uint32Array | null = null;
  private starts: Uint32Array | null = null;
  private lists: Uint16Array | Uint32Array | null = null;
  private denseKeys: Uint32Array | null = null;
  private denseCounts: Uint32Array | null = null;
  private bits: Uint32Array | null = null;
  private readonly words: number;
  private slots = 0;
  private pass = 0;
  private next = 0;

  constructor(
    private readonly keyCount: number,
    private readonly itemCount: number,
    private readonly keysOf: KeysOf,
    maxKeysPerItem: number,
  ) {
    this.state = new Int32Array(4 * keyCount);
    for (let k = 0; k < keyCount; k++) this.state[4 * k] = -1;
    this.scratch = new Int32Array(maxKeysPerItem);
    this.words = (itemCount + 31) >>> 5;
  }

  get done(): boolean {
    return this.pass === 2;
  }

  /** Room for `keys` keys of one item, for items whose longest is known only as they come. */
  reserve(keys: number): void {
    if (keys > this.scratch.length) this.scratch = new Int32Array(keys);
  }

  /** Works through up to `budget` items; true when the postings are complete. */
  run(budget: number): boolean {
    while (budget > 0 && this.pass < 2) {
      const end = Math.min(this.itemCount, this.next + budget);
      if (this.pass === 0) this.countRange(this.next, end);
      else this.fillRange(this.next, end);
      budget -= end - this.next;
      this.next = end;
      if (end === this.itemCount) {
        if (this.pass === 0) this.layOut();
        else this.finish();
        this.pass += 1;
        this.next = 0;
      }
    }
    return this.pass === 2;
  }

  result(): Postings {
    if (!this.done) this.run(Infinity);
    return {
      keyCount: this.keyCount,
      itemCount: this.itemCount,
      present: this.present!,
      rank: this.rank!,
      starts: this.starts!,
      lists: this.lists!,
      denseKeys: this.denseKeys!,
      denseCounts: this.denseCounts!,
      bits: this.bits!,
      words: this.words,
    };
  }

  private countRange(from: number, to: number) {
    const { state, scratch, keysOf } = this;
    for (let p = from; p < to; p++) {
      const n = keysOf(p, scratch);
      for (let j = 0; j < n; j++) {
        const at = scratch[j] << 2;
        if (state[at] === p) continue;
        state[at] = p;
        state[at + 1]++;
      }
    }
  }

  private layOut() {
    const { state, keyCount } = this;
    const dense = denseFrom(this.itemCount);
    let total = 0;
    let slots = 0;
    for (let k = 0; k < keyCount; k++) {
      const at = k << 2;
      state[at] = -1;
      if (state[at + 1] >= dense) {
        state[at + 2] = slots++;
      } else {
        state[at + 2] = -1;
        state[at + 3] = total;
        total += state[at + 1];
      }
    }
    this.lists = this.itemCount <= SHORT_POSITIONS ? new Uint16Array(total) : new Uint32Array(total);
    this.slots = slots;
    this.bits = new Uint32Array(slots * this.words);
  }

  private fillRange(from: number, to: number) {
    const { state, scratch, keysOf, words } = this;
    const lists = this.lists!;
    const bits = this.bits!;
    for (let p = from; p < to; p++) {
      const n = keysOf(p, scratch);
      for (let j = 0; j < n; j++) {
        const at = scratch[j] << 2;
        if (state[at] === p) continue;
        state[at] = p;
        const slot = state[at + 2];
        if (slot >= 0) bits[slot * words + (p >>> 5)] |= 1 << (p & 31);
        else lists[state[at + 3]++] = p;
      }
    }
  }

  /** The query side's arrays: which keys have lists and where they start, and the dense keys with their counts (slots are given in key order). */
  private finish() {
    const { state, keyCount } = this;
    const words = (keyCount + 31) >>> 5;
    const present = new Uint32Array(words);
    const rank = new Uint32Array(words);
    const denseKeys = new Uint32Array(this.slots);
    const denseCounts = new Uint32Array(this.slots);
    let listed = 0;
    for (let k = 0; k < keyCount; k++) {
      const at = k << 2;
      if ((k & 31) === 0) rank[k >>> 5] = listed;
      const slot = state[at + 2];
      if (slot >= 0) {
        denseKeys[slot] = k;
        denseCounts[slot] = state[at + 1];
      } else if (state[at + 1] > 0) {
        present[k >>> 5] |= 1 << (k & 31);
        listed += 1;
      }
    }
    const starts = new Uint32Array(listed + 1);
    let total = 0;
    let i = 0;
    for (let k = 0; k < keyCount; k++) {
      const at = k << 2;
      if (state[at + 2] >= 0 || state[at + 1] === 0) continue;
      starts[i++] = total;
      total += state[at + 1];
    }
    starts[listed] = total;
    this.present = present;
    this.rank = rank;
    this.starts = starts;
    this.denseKeys = denseKeys;
    this.denseCounts = denseCounts;
  }
}

/** Set bits of a 32-bit word. */
function bitCount(v: number): number {
  v -= (v >>> 1) & 0x55555555;
  v = (v & 0x33333333) + ((v >>> 2) & 0x33333333);
  return (Math.imul((v + (v >>> 4)) & 0x0f0f0f0f, 0x01010101) >>> 24) & 0xff;
}

/** Where the list of `key` starts in `lists` and where it ends; the same twice for a key with none. */
export function listOf(postings: Postings, key: number): [number, number] {
  const word = key >>> 5;
  const bit = 1 << (key & 31);
  const bits = postings.present[word];
  if ((bits & bit) === 0) return [0, 0];
  const i = postings.rank[word] + bitCount(bits & (bit - 1));
  return [postings.starts[i], postings.starts[i + 1]];
}

/**
 * Visits, in ascending order, the positions present under every one of `keys`, starting from the
 * rarest key. `visit` returns true to stop. An empty key list visits nothing.
 */
export function visitAll(postings: Postings, keys: readonly number[], visit: (position: number) => boolean): void {
  if (keys.length === 0) return;
  const { lists, bits, words } = postings;
  const slots = keys.map((k) => denseSlotOf(postings, k));
  const spans = keys.map((k, i) => (slots[i] >= 0 ? null : listOf(postings, k)));
  const count = (i: number) => (slots[i] >= 0 ? postings.denseCounts[slots[i]] : spans[i]![1] - spans[i]![0]);
  let least = 0;
  for (let i = 1; i < keys.length; i++) if (count(i) < count(least)) least = i;
  if (count(least) === 0) return;
  const driver = keys[least];

  const denseBase: number[] = [];
  const sparseKeys: number[] = [];
  const cursor: number[] = [];
  const ends: number[] = [];
  keys.forEach((k, i) => {
    if (k === driver) return;
    if (slots[i] >= 0) denseBase.push(slots[i] * words);
    else if (!sparseKeys.includes(k)) {
      sparseKeys.push(k);
      cursor.push(spans[i]![0]);
      ends.push(spans[i]![1]);
    }
  });

  const member = (p: number): boolean => {
    const word = p >>> 5;
    const bit = 1 << (p & 31);
    for (let d = 0; d < denseBase.length; d++) if ((bits[denseBase[d] + word] & bit) === 0) return false;
    for (let s = 0; s < sparseKeys.length; s++) {
      // Galloping forward: the positions asked for only grow.
      const end = ends[s];
      let lo = cursor[s];
      if (lo < end && lists[lo] < p) {
        let step = 1;
        let hi = lo + 1;
        while (hi < end && lists[hi] < p) {
          lo = hi;
          step <<= 1;
          hi = lo + step;
        }
        if (hi > end) hi = end;
        // lists[lo] < p: the first entry at or above p lies in (lo, hi].
        lo += 1;
        while (lo < hi) {
          const mid = (lo + hi) >>> 1;
          if (lists[mid] < p) lo = mid + 1;
          else hi = mid;
        }
        cursor[s] = lo;
      }
      if (lo >= end || lists[lo] !== p) return false;
    }
    return true;
  };

  const slot = slots[least];
  if (slot < 0) {
    for (let i = spans[least]![0], end = spans[least]![1]; i < end; i++) {
      const p = lists[i];
      if (member(p) && visit(p)) return;
    }
    return;
  }
  // Every key is dense: walk the words of the bit sets together.
  const base = slot * words;
  const allDense = sparseKeys.length === 0;
  for (let w = 0; w < words; w++) {
    let word = bits[base + w];
    if (allDense) for (let d = 0; d < denseBase.length && word !== 0; d++) word &= bits[denseBase[d] + w];
    while (word !== 0) {
      const low = word & -word;
      const p = (w << 5) + (31 - Math.clz32(low));
      word ^= low;
      if ((allDense || member(p)) && visit(p)) return;
    }
  }
}

/** The bit-set slot of `key`, or -1 when its positions are a list. */
export function denseSlotOf(postings: Postings, key: number): number {
  const { denseKeys } = postings;
  let lo = 0;
  let hi = denseKeys.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (denseKeys[mid] < key) lo = mid + 1;
    else hi = mid;
  }
  return lo < denseKeys.length && denseKeys[lo] === key ? lo : -1;
}
