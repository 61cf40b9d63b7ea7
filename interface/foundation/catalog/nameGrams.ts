// The n-gram keys of folded names and of barcodes. A key stands for 1, 2 or 3 characters that
// hold no white space (a search word never does); characters outside digits, Latin and Cyrillic
// letters share a few classes, which only widens a candidate list that the search then checks.

/** Character classes: 0-9 digits, 10-35 Latin, 36-67 Cyrillic а-я, 68-79 the rest. */
export const CLASSES = 80;
const OTHER = 68;
const OTHER_CLASSES = CLASSES - OTHER;
// Keys: single characters, pairs, and triples hashed into a table small enough to stay in the
// processor's cache while the postings are built (a shared slot only widens a candidate list).
const BIGRAM_BASE = CLASSES;
const TRIGRAM_BASE = BIGRAM_BASE + CLASSES * CLASSES;
const TRIGRAM_BITS = 17;
const GRAM_KEYS = TRIGRAM_BASE + (1 << TRIGRAM_BITS);
/** The n-grams, then the same keys again for what a name starts with. */
export const NAME_KEYS = 2 * GRAM_KEYS;

const trigram = (a: number, b: number, c: number) => TRIGRAM_BASE + (Math.imul((a * CLASSES + b) * CLASSES + c, 0x9e3779b1) >>> (32 - TRIGRAM_BITS));

/** Three-digit windows of the barcodes. */
export const CODE_KEYS = 1000;

// The white space of the search's word split (/\s/), which no n-gram may cross.
const WHITE_SPACE = [
  0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20, 0xa0, 0x1680, 0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008, 0x2009, 0x200a, 0x2028, 0x2029,
  0x202f, 0x205f, 0x3000, 0xfeff,
];

/** The class of each UTF-16 unit, -1 for white space. */
export const CHAR_CLASS: Int8Array = (() => {
  const table = new Int8Array(0x10000);
  for (let c = 0; c < 0x10000; c++) {
    if (c >= 0x30 && c <= 0x39) table[c] = c - 0x30;
    else if (c >= 0x61 && c <= 0x7a) table[c] = 10 + c - 0x61;
    else if (c >= 0x430 && c <= 0x44f) table[c] = 36 + c - 0x430;
    else table[c] = OTHER + (c % OTHER_CLASSES);
  }
  for (const c of WHITE_SPACE) table[c] = -1;
  return table;
})();

/** Key of the n-gram (n = 1..3) of `text` at `at`, or -1 when it holds white space. */
export function gramKey(text: string, at: number, n: number): number {
  const a = CHAR_CLASS[text.charCodeAt(at)];
  if (a < 0) return -1;
  if (n === 1) return a;
  const b = CHAR_CLASS[text.charCodeAt(at + 1)];
  if (b < 0) return -1;
  if (n === 2) return BIGRAM_BASE + a * CLASSES + b;
  const c = CHAR_CLASS[text.charCodeAt(at + 2)];
  if (c < 0) return -1;
  return trigram(a, b, c);
}

/**
 * Every 1-, 2- and 3-gram of a name given as the classes of its folded units (`classes[from..to)`),
 * and the keys of its first one to three characters; repeats are left to the postings builder.
 * `out` holds at least 3 × length + 3 keys.
 */
export function classGrams(classes: Int8Array, from: number, to: number, out: Int32Array): number {
  let n = 0;
  const length = to - from;
  if (length > 0 && classes[from] >= 0) {
    const a = classes[from];
    out[n++] = GRAM_KEYS + a;
    if (length > 1 && classes[from + 1] >= 0) {
      const b = classes[from + 1];
      out[n++] = GRAM_KEYS + BIGRAM_BASE + a * CLASSES + b;
      if (length > 2 && classes[from + 2] >= 0) out[n++] = GRAM_KEYS + trigram(a, b, classes[from + 2]);
    }
  }
  let b = -1;
  let c = -1;
  for (let i = from; i < to; i++) {
    const a = classes[i];
    if (a >= 0) {
      out[n++] = a;
      if (b >= 0) {
        out[n++] = BIGRAM_BASE + b * CLASSES + a;
        if (c >= 0) out[n++] = trigram(c, b, a);
      }
    }
    c = b;
    b = a;
  }
  return n;
}

let classScratch = new Int8Array(256);

/** `classGrams` of a folded name. */
export function nameGrams(text: string, out: Int32Array): number {
  if (text.length > classScratch.length) classScratch = new Int8Array(2 * text.length);
  for (let i = 0; i < text.length; i++) classScratch[i] = CHAR_CLASS[text.charCodeAt(i)];
  return classGrams(classScratch, 0, text.length, out);
}

/**
 * Every window of three ASCII digits inside the UTF-16 units `codes[from..to)`, written into
 * `out` from `start`; `out` holds their length. Returns where the keys end.
 */
export function unitCodeGrams(codes: Uint16Array, out: Int32Array, from: number, to: number, start: number): number {
  let n = start;
  let run = 0;
  let value = 0;
  for (let i = from; i < to; i++) {
    const d = codes[i] - 0x30;
    if (d < 0 || d > 9) {
      run = 0;
      value = 0;
      continue;
    }
    value = (value * 10 + d) % 1000;
    run++;
    if (run >= 3) out[n++] = value;
  }
  return n;
}

let unitScratch = new Uint16Array(64);

/** Every window of three ASCII digits inside `codes`; `out` holds its length. */
export function codeGrams(codes: string, out: Int32Array): number {
  if (codes.length > unitScratch.length) unitScratch = new Uint16Array(2 * codes.length);
  for (let i = 0; i < codes.length; i++) unitScratch[i] = codes.charCodeAt(i);
  return unitCodeGrams(unitScratch, out, 0, codes.length, 0);
}

/** The keys a word must find: itself when short, else each of its 3-grams. */
export function wordKeys(word: string): number[] {
  if (word.length <= 3) return [gramKey(word, 0, word.length)];
  const keys: number[] = [];
  for (let i = 0; i + 3 <= word.length; i++) {
    const k = gramKey(word, i, 3);
    if (!keys.includes(k)) keys.push(k);
  }
  return keys;
}

/** The key of the names that start with the word's first one to three characters. */
export function startKey(word: string): number {
  return GRAM_KEYS + gramKey(word, 0, Math.min(3, word.length));
}

/** The 3-digit windows of a digit query. */
export function digitKeys(query: string): number[] {
  const out = new Int32Array(query.length);
  const n = codeGrams(query, out);
  return [...new Set(out.subarray(0, n))];
}
