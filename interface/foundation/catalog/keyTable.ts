// Items by a text key (a trimmed barcode, an id) in typed arrays: built on a worker, handed over
// without a copy, read on the page. A Map of a large catalogue's keys would be filled on the
// page's own thread, and growing it holds the page in steps that cannot be cut. The table groups
// the items by the hash of a key alone, so the worker neither keeps nor compares the keys' text:
// it only proposes a group, and the page checks the key against each of its items itself.
// Written by hand: it has to be plain typed arrays to cross between threads without a copy.

export interface KeyTable {
  /** Open addressing by hash: a group number, or -1 for an empty slot. */
  readonly slots: Int32Array;
  /** Group g's positions are positions[starts[g]] to positions[starts[g + 1]], ascending. */
  readonly starts: Uint32Array;
  readonly positions: Uint32Array;
  /** The hash of the keys of each group. */
  readonly hashes: Uint32Array;
}

/** FNV-1a over the UTF-16 units. */
export function hashKey(key: string): number {
  let h = 0x811c9dc5;
  for (let i = 0; i < key.length; i++) h = Math.imul(h ^ key.charCodeAt(i), 0x01000193);
  return h >>> 0;
}

/** `hashKey` of the text whose units are `units[from..to)`. */
export function hashUnits(units: Uint16Array, from: number, to: number): number {
  let h = 0x811c9dc5;
  for (let i = from; i < to; i++) h = Math.imul(h ^ units[i], 0x01000193);
  return h >>> 0;
}

/** A typed array twice as long, holding the first. */
function grown<T extends Int32Array | Uint32Array>(a: T): T {
  const b = new (a.constructor as new (n: number) => T)(2 * a.length);
  b.set(a);
  return b;
}

/**
 * Fills a table from keys' hashes given in ascending position order, the positions chained per
 * group in typed arrays: a Map and an array per key would be hundreds of thousands of small
 * objects. The arrays start at the size expected, so a catalogue's keys seldom make them grow.
 */
export class KeyTableBuilder {
  private slots: Int32Array;
  private groups = 0;
  // Per group: its hash, its first and last chain entry.
  private hash: Uint32Array;
  private head: Int32Array;
  private tail: Int32Array;
  // The chain of positions: entry e holds position at[e], the next entry of its group next[e].
  private at: Uint32Array;
  private next: Int32Array;
  private entries = 0;

  constructor(expectedKeys: number) {
    let size = 16;
    while (size < 2 * expectedKeys) size *= 2;
    this.slots = new Int32Array(size).fill(-1);
    const room = Math.max(1024, expectedKeys);
    this.hash = new Uint32Array(room);
    this.head = new Int32Array(room);
    this.tail = new Int32Array(room);
    this.at = new Uint32Array(room);
    this.next = new Int32Array(room);
  }

  /** A key of item `position`, by its hash; a repeat within one item counts once. */
  add(hash: number, position: number): void {
    const mask = this.slots.length - 1;
    let slot = hash & mask;
    for (let g = this.slots[slot]; g !== -1; g = this.slots[slot]) {
      if (this.hash[g] === hash) {
        if (this.at[this.tail[g]] !== position) this.chain(g, position);
        return;
      }
      slot = (slot + 1) & mask;
    }
    const g = this.groups++;
    if (g === this.head.length) {
      this.hash = grown(this.hash);
      this.head = grown(this.head);
      this.tail = grown(this.tail);
    }
    this.slots[slot] = g;
    this.hash[g] = hash;
    this.head[g] = -1;
    this.chain(g, position);
    if (2 * this.groups > this.slots.length) this.rehash();
  }

  private chain(g: number, position: number) {
    const e = this.entries++;
    if (e === this.at.length) {
      this.at = grown(this.at);
      this.next = grown(this.next);
    }
    this.at[e] = position;
    this.next[e] = -1;
    if (this.head[g] === -1) this.head[g] = e;
    else this.next[this.tail[g]] = e;
    this.tail[g] = e;
  }

  private rehash() {
    const slots = new Int32Array(2 * this.slots.length).fill(-1);
    const mask = slots.length - 1;
    for (let g = 0; g < this.groups; g++) {
      let slot = this.hash[g] & mask;
      while (slots[slot] !== -1) slot = (slot + 1) & mask;
      slots[slot] = g;
    }
    this.slots = slots;
  }

  result(): KeyTable {
    const groups = this.groups;
    const starts = new Uint32Array(groups + 1);
    const positions = new Uint32Array(this.entries);
    let total = 0;
    for (let g = 0; g < groups; g++) {
      starts[g] = total;
      for (let e = this.head[g]; e !== -1; e = this.next[e]) positions[total++] = this.at[e];
    }
    starts[groups] = total;
    return { slots: this.slots, starts, positions, hashes: this.hash.slice(0, groups) };
  }
}

export const keyTableBuffers = (t: KeyTable): ArrayBuffer[] => [t.slots, t.starts, t.positions, t.hashes].map((a) => a.buffer as ArrayBuffer);

/** The group of the keys whose hash is `hash`, or -1. */
export function findGroup(table: KeyTable, hash: number): number {
  const { slots, hashes } = table;
  const mask = slots.length - 1;
  for (let at = hash & mask; slots[at] !== -1; at = (at + 1) & mask) {
    if (hashes[slots[at]] === hash) return slots[at];
  }
  return -1;
}

/** The positions of group `g`. */
export function groupPositions(table: KeyTable, g: number): Uint32Array {
  return table.positions.subarray(table.starts[g], table.starts[g + 1]);
}
