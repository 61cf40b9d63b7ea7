// Items by a text key (a trimmed barcode, an id) in typed arrays: built on a worker, handed over
// without a copy, read on the page. A Map of a large catalogue's keys would be filled on the
// page's own thread, and growing it holds the page in steps that cannot be cut. The table only
// proposes a group; the page checks the key against the item itself. Written by hand: it has to
// be plain typed arrays to cross between threads without a copy.

export interface KeyTable {
  /** Open addressing by hash: a group number, or -1 for an empty slot. */
  readonly slots: Int32Array;
  /** Group g's positions are positions[starts[g]] to positions[starts[g + 1]], ascending. */
  readonly starts: Uint32Array;
  readonly positions: Uint32Array;
  /** For each group, which key of its first item it stands for. */
  readonly keyIndex: Uint32Array;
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
 * Fills a table from keys given in ascending position order. The table itself finds a key's
 * group while filling, and the positions are chained per group in typed arrays: a Map and an
 * array per key would be hundreds of thousands of small objects. A key is read where it stands
 * among the UTF-16 units of a longer text, and a group keeps only where its key stands: no
 * string is made per key.
 */
export class KeyTableBuilder {
  private slots: Int32Array;
  private groups = 0;
  // The texts keys stand in, and per group: which text, where its key starts and ends, its hash.
  private readonly texts: Uint16Array[] = [];
  private keyText = new Int32Array(1024);
  private keyFrom = new Uint32Array(1024);
  private keyTo = new Uint32Array(1024);
  private keyHash = new Uint32Array(1024);
  private firstKey = new Uint32Array(1024);
  private head = new Int32Array(1024);
  private tail = new Int32Array(1024);
  // The chain of positions: entry e holds position at[e], the next entry of its group next[e].
  private at = new Uint32Array(1024);
  private next = new Int32Array(1024);
  private entries = 0;

  constructor(expectedKeys: number) {
    let size = 16;
    while (size < 2 * expectedKeys) size *= 2;
    this.slots = new Int32Array(size).fill(-1);
  }

  /** Makes `text` one that keys stand in (until the table is built); its number. */
  textIndex(text: Uint16Array): number {
    if (this.texts[this.texts.length - 1] !== text) this.texts.push(text);
    return this.texts.length - 1;
  }

  /**
   * The key that stands in text `t` (a number from `textIndex`) from `from` to `to`, of item
   * `position`, its `keyIndex`-th; a repeat within one item counts once.
   */
  addIn(t: number, from: number, to: number, position: number, keyIndex: number): void {
    const text = this.texts[t];
    const hash = hashUnits(text, from, to);
    const mask = this.slots.length - 1;
    let slot = hash & mask;
    for (let g = this.slots[slot]; g !== -1; g = this.slots[slot]) {
      if (this.keyHash[g] === hash && this.sameKey(g, text, from, to)) {
        if (this.at[this.tail[g]] !== position) this.chain(g, position);
        return;
      }
      slot = (slot + 1) & mask;
    }
    this.newGroup(slot, hash, t, from, to, keyIndex, position);
  }

  /**
   * A key known only by its hash, of item `position`: the keys of one hash make one group, and
   * the page tells them apart by the items themselves.
   */
  addHash(hash: number, position: number): void {
    const mask = this.slots.length - 1;
    let slot = hash & mask;
    for (let g = this.slots[slot]; g !== -1; g = this.slots[slot]) {
      if (this.keyHash[g] === hash) {
        if (this.at[this.tail[g]] !== position) this.chain(g, position);
        return;
      }
      slot = (slot + 1) & mask;
    }
    this.newGroup(slot, hash, -1, 0, 0, 0, position);
  }

  private newGroup(slot: number, hash: number, t: number, from: number, to: number, keyIndex: number, position: number) {
    const g = this.groups++;
    if (g === this.head.length) {
      this.firstKey = grown(this.firstKey);
      this.head = grown(this.head);
      this.tail = grown(this.tail);
      this.keyText = grown(this.keyText);
      this.keyFrom = grown(this.keyFrom);
      this.keyTo = grown(this.keyTo);
      this.keyHash = grown(this.keyHash);
    }
    this.slots[slot] = g;
    this.keyText[g] = t;
    this.keyFrom[g] = from;
    this.keyTo[g] = to;
    this.keyHash[g] = hash;
    this.firstKey[g] = keyIndex;
    this.head[g] = -1;
    this.chain(g, position);
    if (2 * this.groups > this.slots.length) this.rehash();
  }

  private sameKey(g: number, text: Uint16Array, from: number, to: number): boolean {
    const start = this.keyFrom[g];
    if (this.keyTo[g] - start !== to - from) return false;
    const other = this.texts[this.keyText[g]];
    for (let i = 0; i < to - from; i++) if (other[start + i] !== text[from + i]) return false;
    return true;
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
      let slot = this.keyHash[g] & mask;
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
    return { slots: this.slots, starts, positions, keyIndex: this.firstKey.slice(0, groups) };
  }
}

export const keyTableBuffers = (t: KeyTable): ArrayBuffer[] => [t.slots, t.starts, t.positions, t.keyIndex].map((a) => a.buffer as ArrayBuffer);

/** The group of `key`, the first whose check passes, or -1. */
export function findGroup(table: KeyTable, key: string, isKey: (firstPosition: number, keyIndex: number) => boolean): number {
  const { slots, starts, positions, keyIndex } = table;
  const mask = slots.length - 1;
  for (let at = hashKey(key) & mask; slots[at] !== -1; at = (at + 1) & mask) {
    const g = slots[at];
    if (isKey(positions[starts[g]], keyIndex[g])) return g;
  }
  return -1;
}

/** The positions of group `g`. */
export function groupPositions(table: KeyTable, g: number): Uint32Array {
  return table.positions.subarray(table.starts[g], table.starts[g + 1]);
}

/** How many keys the table holds. */
export const keyCount = (table: KeyTable): number => table.keyIndex.length;
