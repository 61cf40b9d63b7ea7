// The name postings as a job of their own, so a page can build them on a worker thread while it
// fills the maps: the names go there as one text with the end of each, and the postings come back
// as typed arrays handed over without a copy.
import { foldForSearch } from './fold';
import { NAME_KEYS, nameGrams } from './nameGrams';
import { PostingsBuilder, type Postings } from './postings';

/** The names as written, joined; `ends[i]` is where name i ends in `names`. */
export interface NamePostingsJob {
  names: string;
  ends: Uint32Array;
}

export type NamePostingsAnswer = { postings: Postings } | { error: string };

/** Postings of the folded names' n-grams and of what each starts with. */
export function namePostingsBuilder(texts: readonly string[]): PostingsBuilder {
  let longest = 1;
  for (const t of texts) if (t.length > longest) longest = t.length;
  return new PostingsBuilder(NAME_KEYS, texts.length, (p, out) => nameGrams(texts[p], out), 3 * longest + 3);
}

/** The job of `names` (as the items hold them, before folding). */
export function namePostingsJob(names: readonly string[]): NamePostingsJob {
  const ends = new Uint32Array(names.length);
  let at = 0;
  for (let i = 0; i < names.length; i++) {
    at += names[i].length;
    ends[i] = at;
  }
  return { names: names.join(''), ends };
}

/** Does the job; the arrays to hand over with the answer. */
export function answerNamePostingsJob(job: NamePostingsJob): { answer: NamePostingsAnswer; transfer: ArrayBuffer[] } {
  try {
    const { names, ends } = job;
    const texts = new Array<string>(ends.length);
    let from = 0;
    for (let i = 0; i < ends.length; i++) {
      texts[i] = foldForSearch(names.slice(from, ends[i]));
      from = ends[i];
    }
    const postings = namePostingsBuilder(texts).result();
    const { offsets, lists, denseSlot, counts, bits } = postings;
    return { answer: { postings }, transfer: [offsets, lists, denseSlot, counts, bits].map((a) => a.buffer as ArrayBuffer) };
  } catch (e) {
    return { answer: { error: e instanceof Error ? e.message : String(e) }, transfer: [] };
  }
}
