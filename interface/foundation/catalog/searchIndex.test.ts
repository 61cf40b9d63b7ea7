// The search through the postings against a plain reading of the search rule, on generated
// catalogues and queries, and on a small alphabet that makes every edge of the n-grams likely.
import { describe, expect, it } from 'vitest';
import type { CatalogItem } from '../values/catalogItem';
import { benchCatalogItems, benchQueries, seededRandom } from '../../tools/benchCatalog';
import { SliceBuffers, buildCatalogIndex, sameThreadWorker, sideBySide, startCatalogIndex, type CatalogIndex, type PostingsWorker } from './catalogIndex';
import { foldForSearch } from './fold';
import { hashKey } from './keyTable';
import { CHAR_CLASS } from './nameGrams';
import {
  foldedClass,
  postingsJobHandler,
  postingsSlice,
  sliceBuffers,
  type PostingsAnswer,
  type PostingsKind,
  type PostingsMessage,
  type PostingsSlice,
} from './postingsJob';
import { CatalogSearch } from './search';
import { NAME_WORKERS, PARTS_A_WORKER, buildSearchPostings, partBounds, type SearchPostings } from './searchPostings';
import { PostingsBuilder, SHORT_POSITIONS, visitAll } from './postings';

interface Row {
  item: CatalogItem;
  text: string;
  codes: string;
}

const rowsOf = (items: readonly CatalogItem[]): Row[] =>
  items.map((item) => ({ item, text: foldForSearch(item.name), codes: (item.barcodes ?? []).join('\n') }));

/** The rule as written: every match, split into the two groups, the walk's stop, the cut. */
function reference(rows: readonly Row[], query: string, limit: number, pluFirst: boolean, barcodePart: boolean): CatalogItem[] {
  const folded = foldForSearch(query.trim());
  if (!folded) return [];
  const tokens = folded.split(/\s+/);
  const inCodes = barcodePart && /^\d{3,}$/.test(folded);
  const matches = rows.filter((r) => tokens.every((t) => r.text.includes(t)) || (inCodes && r.codes.includes(folded)));
  const first = matches.filter((r) => r.text.startsWith(tokens[0])).map((r) => r.item);
  const other = matches.filter((r) => !r.text.startsWith(tokens[0])).map((r) => r.item);
  const found = first.length >= limit ? first.slice(0, limit) : [...first, ...other.slice(0, limit)];
  const pluNo = Number(folded);
  const plu = pluFirst && /^\d{1,6}$/.test(folded) && pluNo !== 0 ? rows.find((r) => r.item.weightPlu === pluNo)?.item : undefined;
  return (plu ? [plu, ...found.filter((i) => i !== plu)] : found).slice(0, limit);
}

const OPTIONS: [number, boolean, boolean][] = [
  [40, false, true],
  [40, true, true],
  [8, false, true],
  [40, false, false],
  [1, true, true],
  [3, false, true],
];

function compare(index: CatalogIndex, items: readonly CatalogItem[], queries: readonly string[]) {
  expect(index.postings).not.toBeNull();
  const rows = rowsOf(items);
  const wrong: string[] = [];
  queries.forEach((q, n) => {
    const [limit, pluFirst, barcodePart] = OPTIONS[n % OPTIONS.length];
    const want = reference(rows, q, limit, pluFirst, barcodePart).map((i) => i._id);
    const got = CatalogSearch(index, q, limit, pluFirst, barcodePart).map((i) => i._id);
    if (JSON.stringify(got) !== JSON.stringify(want)) wrong.push(`${JSON.stringify(q)} ${limit}/${pluFirst}/${barcodePart}`);
  });
  expect(wrong).toEqual([]);
}

describe('search through the postings gives the rule’s results', () => {
  it.each([13_674, 200_000])(
    'on the generated catalogue of %i items',
    (count) => {
      const items = benchCatalogItems(count);
      const queries = benchQueries(items, count > 100_000 ? 14 : 40).map((q) => q.text);
      compare(buildCatalogIndex(items), items, queries);
    },
    300_000,
  );

  it('on names and queries over a small alphabet', () => {
    // White space of several kinds, letters that fold, classes that share keys, a surrogate pair.
    const alphabet = ['а', 'б', 'Ә', 'ә', 'a', 'B', '1', '2', ' ', ' ', '\t', '.', '%', 'ž', '😀'];
    const rnd = seededRandom(11);
    const text = (max: number) => Array.from({ length: Math.floor(rnd() * max) }, () => alphabet[Math.floor(rnd() * alphabet.length)]).join('');
    const digits = (n: number) => Array.from({ length: n }, () => String(Math.floor(rnd() * 3))).join('');
    const items: CatalogItem[] = Array.from({ length: 400 }, (_, k) => ({
      _id: `s${k}`,
      name: text(12),
      unit: 'шт',
      sellPrice: [],
      barcodes: [digits(1 + Math.floor(rnd() * 6)), ...(rnd() < 0.3 ? [` ${digits(4)}x${digits(3)}`] : [])],
      weightPlu: rnd() < 0.2 ? Math.floor(rnd() * 30) : undefined,
    }));
    const queries = Array.from({ length: 600 }, (_, k) => (k % 4 === 0 ? digits(1 + (k % 7)) : text(6)));
    compare(buildCatalogIndex(items), items, queries);
  });

  it('falls back to the walk for limits it does not take, with the walk’s answers', () => {
    const items = benchCatalogItems(300);
    const index = buildCatalogIndex(items);
    const walked = { ...index, postings: null };
    for (const limit of [0, -1, 2.5]) {
      for (const q of ['а', 'мол', '487']) {
        expect(CatalogSearch(index, q, limit, true)).toEqual(CatalogSearch(walked, q, limit, true));
      }
    }
  });

  it('splits words on exactly the white space the postings treat as such', () => {
    const differ: string[] = [];
    for (let c = 0; c < 0x10000; c++) {
      if (CHAR_CLASS[c] < 0 !== /\s/.test(String.fromCharCode(c))) differ.push(`U+${c.toString(16)}`);
    }
    expect(differ).toEqual([]);
  });
});

/** Each part's start and arrays (compared as bytes: a deep compare of millions of elements is slow). */
const arrays = (p: SearchPostings) =>
  [...p.names, ...p.codes].flatMap((x) => [
    new Uint32Array([x.first]),
    x.postings.present,
    x.postings.rank,
    x.postings.starts,
    x.postings.lists,
    x.postings.denseKeys,
    x.postings.denseCounts,
    x.postings.bits,
  ]);

// Each case builds 25,000 items' postings, some twice: about a second of CPU in a full run, several
// on a loaded machine, hence the long limit.
describe('building the index in slices', { timeout: 30_000 }, () => {
  // Large enough for the name postings to come in parts, more than one on a worker.
  const items = benchCatalogItems(25_000);
  const bounds = partBounds(items.length);
  const built = buildSearchPostings(buildCatalogIndex(items).entries, bounds);

  const bytes = (a: ArrayBufferView) => Buffer.from(a.buffer, a.byteOffset, a.byteLength);
  const want = arrays(built).map(bytes);
  const asBuilt = (postings: SearchPostings | null) => postings !== null && arrays(postings).every((a, i) => bytes(a).equals(want[i]));

  it('yields between slices and ends with the same index as one pass', async () => {
    let clock = 0;
    let yields = 0;
    const build = startCatalogIndex(items, {
      now: () => (clock += 1),
      sliceMs: 3,
      yieldToPage: async () => {
        yields += 1;
      },
    });
    const done = await build.ready;
    expect(yields).toBeGreaterThan(5);
    expect(done).toBe(build.index);
    const whole = buildCatalogIndex(items);
    expect(bounds.length).toBe(NAME_WORKERS * PARTS_A_WORKER + 1);
    expect(build.index.postings!.names.map((p) => p.first)).toEqual(bounds.slice(0, -1));
    // Matches on both sides of where one part ends and the next begins.
    const across = bounds.slice(1, -1).flatMap((b) => [items[b - 1].name, items[b].name]);
    for (const q of ['мол', 'а', '487', 'сүт ақ', ...across]) {
      for (const limit of [1, 3, 40]) expect(CatalogSearch(build.index, q, limit)).toEqual(CatalogSearch(whole, q, limit));
    }
    expect(build.index.byBarcode.size).toBe(whole.byBarcode.size);
  });

  it('answers in full before the build is done', async () => {
    const build = startCatalogIndex(items, { yieldToPage: () => new Promise(() => {}), sliceMs: 0 });
    expect(build.index.postings).toBeNull();
    const last = items[items.length - 1];
    expect(CatalogSearch(build.index, last.name, 200)).toContain(last);
    expect(build.index.byBarcode.get(last.barcodes?.[0] ?? '')).toContain(last);
  });

  it('takes the postings and tables from workers, the same as built here, slices written into buffers given back', async () => {
    const build = startCatalogIndex(items, { startWorker: sameThreadWorker, sliceMs: 1 });
    expect(await build.ready).toBe(build.index);
    expect(asBuilt(build.index.postings)).toBe(true);
    const whole = buildCatalogIndex(items);
    for (const item of items.filter((_, k) => k % 97 === 0)) {
      for (const code of item.barcodes ?? []) expect(build.index.byBarcode.get(code)).toEqual(whole.byBarcode.get(code));
      expect(build.index.byId.get(item._id)).toBe(whole.byId.get(item._id));
    }
  });

  it('cuts postings of more items than two bytes count into parts, on workers and here alike', async () => {
    const many = benchCatalogItems(SHORT_POSITIONS + 4_000);
    const want = arrays(buildSearchPostings(buildCatalogIndex(many).entries, partBounds(many.length))).map(bytes);
    const build = startCatalogIndex(many, { startWorker: sameThreadWorker, sliceMs: 1 });
    expect(await build.ready).toBe(build.index);
    const postings = build.index.postings!;
    expect(postings.codes.map((p) => p.first)).toEqual([0, Math.round(many.length / 2)]);
    expect(arrays(postings).every((a, i) => bytes(a).equals(want[i]))).toBe(true);
    compare(
      build.index,
      many,
      benchQueries(many, 6).map((q) => q.text),
    );
  });

  it.each<[string, () => PostingsWorker | null]>([
    [
      'cannot be started',
      () => {
        throw new Error('no workers here');
      },
    ],
    [
      'fails',
      () => {
        const worker = sameThreadWorker();
        worker.postMessage = () => setTimeout(() => worker.onerror?.(new Error('failed to load')), 0);
        return worker;
      },
    ],
    [
      'answers with an error',
      () => {
        const worker = sameThreadWorker();
        worker.postMessage = () => setTimeout(() => worker.onmessage?.({ data: { error: 'out of memory' } }), 0);
        return worker;
      },
    ],
  ])('builds the name postings here when the worker %s', async (_, startWorker) => {
    const build = startCatalogIndex(items, { startWorker, sliceMs: 1 });
    expect(await build.ready).toBe(build.index);
    expect(asBuilt(build.index.postings)).toBe(true);
  });

  it('stops a worker that is still busy once cancelled', async () => {
    let terminated = false;
    const build = startCatalogIndex(items, {
      sliceMs: 1,
      startWorker: () => ({
        onmessage: null,
        onerror: null,
        postMessage() {},
        terminate() {
          terminated = true;
        },
      }),
    });
    await new Promise((r) => setTimeout(r, 50));
    build.cancel();
    expect(await build.ready).toBeNull();
    expect(terminated).toBe(true);
    expect(build.index.postings).toBeNull();
  });

  it('stops once cancelled', async () => {
    const build = startCatalogIndex(items, { sliceMs: 0 });
    build.cancel();
    expect(await build.ready).toBeNull();
    expect(build.index.postings).toBeNull();
  });
});

describe('the worker jobs', () => {
  it('trim barcodes by the white space the search splits on', () => {
    const differ: string[] = [];
    for (let c = 0; c < 0x10000; c++) if ((String.fromCharCode(c).trim() === '') !== CHAR_CLASS[c] < 0) differ.push(`U+${c.toString(16)}`);
    expect(differ).toEqual([]);
  });

  it('fold each unit as the names are folded, or leave it to the whole name', () => {
    const table = foldedClass();
    const differ: string[] = [];
    let whole = 0;
    for (let c = 0; c < 0x10000; c++) {
      const folded = foldForSearch(String.fromCharCode(c));
      if (table[c] < -1) whole += 1;
      else if (folded.length !== 1 || CHAR_CLASS[folded.charCodeAt(0)] !== table[c]) differ.push(`U+${c.toString(16)}`);
    }
    expect(differ).toEqual([]);
    // The surrogates, capital sigma and the few letters that fold to two units.
    expect(whole).toBeLessThan(0x800 + 16);
  });

  // Names that fold by context or to two units, lone and paired surrogates; barcodes that are
  // not text, padded, empty, shared and many (the barcode table grows); ids given twice.
  const rnd = seededRandom(23);
  const pick = <T>(list: readonly T[]) => list[Math.floor(rnd() * list.length)];
  const letters = ['а', 'Ә', 'İ', 'Σ', 'ς', 'a', 'B', '1', ' ', '\ud800', '😀', 'ё'];
  const odd: CatalogItem[] = Array.from({ length: 300 }, (_, k) => ({
    _id: k % 50 === 7 ? 'twice' : `o${k}`,
    name: Array.from({ length: 1 + Math.floor(rnd() * 9) }, () => pick(letters)).join(''),
    unit: 'шт',
    sellPrice: [],
    barcodes: [pick(['123', ' 123 ', '', '4870001', `${k}00${k}`]), `9${k}`, pick([`${k % 7}55`, 'x12345'])].concat(
      k % 10 === 0 ? ([4870001, null] as unknown as string[]) : [],
    ),
    weightPlu: k % 5 === 0 ? k : undefined,
  }));

  it('give the index built in one go, through workers', async () => {
    const build = startCatalogIndex(odd, { startWorker: sameThreadWorker, sliceMs: 1 });
    expect(await build.ready).toBe(build.index);
    const whole = buildCatalogIndex(odd);
    const bytes = (p: SearchPostings) => arrays(p).map((a) => Buffer.from(a.buffer, a.byteOffset, a.byteLength));
    const want = bytes(buildSearchPostings(whole.entries, partBounds(odd.length)));
    expect(bytes(build.index.postings!).every((b, i) => b.equals(want[i]))).toBe(true);
    const codes = [...new Set(odd.flatMap((i) => (i.barcodes ?? []).map((b) => String(b ?? '').trim())))].concat(['', 'nothing', ' 123 ']);
    for (const code of codes) expect(build.index.byBarcode.get(code)).toEqual(whole.byBarcode.get(code));
    expect(build.index.byBarcode.size).toBe(whole.byBarcode.size);
    for (const id of ['twice', 'o1', 'o299', 'o300', '']) expect(build.index.byId.get(id)).toBe(whole.byId.get(id));
    expect(build.index.byId.size).toBe(whole.byId.size);
    compare(build.index, odd, ['а', 'ә', 'i̇', 'σ', 'ς', '\ud800', '😀', '123', '487', '55', 'a b', 'е']);
  });

  it.each([0, 1])('finish through workers with %i items', async (count) => {
    const few = odd.slice(0, count);
    const build = startCatalogIndex(few, { startWorker: sameThreadWorker, sliceMs: 1 });
    expect(await build.ready).toBe(build.index);
    expect(CatalogSearch(build.index, 'а')).toEqual(CatalogSearch(buildCatalogIndex(few), 'а'));
  });

  it('answer by id before the build is done, the later of two items with one id', () => {
    const build = startCatalogIndex(odd, { startWorker: sameThreadWorker, yieldToPage: () => new Promise(() => {}), sliceMs: 0 });
    const later = odd.filter((i) => i._id === 'twice').pop();
    // Past the first few lookups the map is filled at once; both ways answer the same.
    for (let k = 0; k < 20; k++) expect(build.index.byId.get('twice')).toBe(later);
    expect(build.index.byId.get('o3')).toBe(odd[3]);
    expect(build.index.byId.get('missing')).toBeUndefined();
  });

  const slice = (count: number) => postingsSlice('names', odd, 0, count);
  it.each<[string, PostingsMessage[]]>([
    ['items before the job', [{ slice: slice(2) }, { end: true }]],
    ['more items than announced', [{ kinds: ['names'], count: 1 }, { slice: slice(2) }, { end: true }]],
    ['fewer items than announced', [{ kinds: ['ids'], count: 3 }, { slice: postingsSlice('ids', odd, 0, 2) }, { end: true }]],
    [
      'barcodes that do not add up',
      [
        { kinds: ['codes', 'barcodes'], count: 2 },
        { slice: { units: new Uint16Array([0x31]), ends: new Uint32Array([1, 2]), parts: new Uint32Array([1]) } },
        { end: true },
      ],
    ],
    ['a name past its units', [{ kinds: ['names'], count: 1 }, { slice: { units: new Uint16Array(2), ends: new Uint32Array([3]) } }, { end: true }]],
    ['a slice without units', [{ kinds: ['ids'], count: 1 }, { slice: { texts: ['a'] } as unknown as PostingsSlice }, { end: true }]],
    ['ids given as texts', [{ kinds: ['ids'], count: 2 }, { slice: postingsSlice('names', odd, 0, 2) }, { end: true }]],
    ['names given as hashes', [{ kinds: ['names'], count: 2 }, { slice: postingsSlice('ids', odd, 0, 2) }, { end: true }]],
    ['hashes that are no hashes', [{ kinds: ['ids'], count: 1 }, { slice: { hashes: [1] } as unknown as PostingsSlice }, { end: true }]],
  ])('answer once, with an error, for %s', (_, messages) => {
    const answers: PostingsAnswer[] = [];
    const handle = postingsJobHandler((answer) => {
      if (!('spare' in answer)) answers.push(answer);
    });
    for (const m of messages) handle(m);
    expect(answers).toHaveLength(1);
    expect('error' in answers[0]).toBe(true);
  });

  // The page writes its next slices into the buffers a worker gives back: a job that still read
  // them would build from whatever the page wrote there next. Barcodes are read again at the end.
  it.each<[PostingsKind[], boolean]>([
    [['names'], true],
    [['codes', 'barcodes'], false],
    [['ids'], true],
  ])('give back the buffers of each slice read, and never read them again: %j %s', (kinds, givesBack) => {
    const run = (overwrite: boolean) => {
      const built: PostingsAnswer[] = [];
      const given: ArrayBuffer[][] = [];
      const handle = postingsJobHandler((answer) => {
        if ('spare' in answer) given.push(answer.spare);
        else built.push(answer);
      });
      handle({ kinds, count: odd.length });
      for (let from = 0; from < odd.length; from += 100) {
        const slice = postingsSlice(kinds[0], odd, from, from + 100);
        handle({ slice });
        if (!givesBack) continue;
        expect(given.at(-1)).toEqual(sliceBuffers(slice));
        // The texts' units or the hashes: other values, where ends that no longer add up would only run away.
        if (overwrite) new Uint16Array(given.at(-1)![0]).fill(0x61);
      }
      expect(given).toHaveLength(givesBack ? Math.ceil(odd.length / 100) : 0);
      handle({ end: true });
      expect(built).toHaveLength(1);
      const answer = built[0];
      if (!('built' in answer)) throw new Error(`the job failed: ${JSON.stringify(answer)}`);
      // As bytes: a deep compare of the name postings' arrays is slow.
      return answer.built
        .flatMap((b) => ('parts' in b ? b.parts.flatMap((p) => [p.first, ...Object.values(p.postings)]) : Object.values(b.table)) as unknown[])
        .map((v) => (ArrayBuffer.isView(v) ? Buffer.from(v.buffer, v.byteOffset, v.byteLength) : Buffer.from(JSON.stringify(v))));
    };
    const [overwritten, untouched] = [run(true), run(false)];
    expect(overwritten.length).toBe(untouched.length);
    expect(overwritten.every((b, k) => b.equals(untouched[k]))).toBe(true);
  });
});

describe('the tables by barcode and by id', () => {
  // Keys of one hash (FNV-1a over the UTF-16 units) make one group of a table.
  const [idA, idB] = ['id43zx', 'idbpad'];
  const [codeA, codeB] = ['4870000539599', '4870000722382'];
  const item = (id: string, barcodes: string[]): CatalogItem => ({ _id: id, name: id, unit: 'шт', sellPrice: [], barcodes });
  const built = async (items: CatalogItem[]) => {
    const build = startCatalogIndex(items, { startWorker: sameThreadWorker, sliceMs: 1 });
    expect(await build.ready).toBe(build.index);
    return build.index;
  };

  it('tell apart keys of one hash, as the maps do', async () => {
    expect(hashKey(idA)).toBe(hashKey(idB));
    expect(hashKey(codeA)).toBe(hashKey(codeB));
    const items = [item(idA, [codeA]), item(idB, [codeB]), item('other', [` ${codeB} `, codeA]), item(idA, [codeB, codeB]), item('blank', ['  '])];
    const index = await built(items);
    const whole = buildCatalogIndex(items);
    for (const id of [idA, idB, 'other', 'missing']) expect(index.byId.get(id)).toBe(whole.byId.get(id));
    for (const code of [codeA, codeB, ` ${codeA}`, '', '  ', '4870000000000']) expect(index.byBarcode.get(code)).toEqual(whole.byBarcode.get(code));
    expect(index.byBarcode.get(codeB)).toBe(index.byBarcode.get(codeB));
    expect([index.byId.size, index.byBarcode.size]).toEqual([whole.byId.size, whole.byBarcode.size]);
  });

  it('find nothing under a key whose hash only another carries', async () => {
    const index = await built([item(idB, [codeB])]);
    expect(index.byId.get(idA)).toBeUndefined();
    expect(index.byBarcode.get(codeA)).toBeUndefined();
  });
});

describe('the order the page sends in', () => {
  it.each<[string[][], string]>([
    [
      [
        ['a', 'b', 'c', 'd'],
        ['x', 'y'],
      ],
      'axbcyd',
    ],
    [[['a', 'b'], [], ['x', 'y']], 'axby'],
    [[[], []], ''],
    [[['a', 'b', 'c']], 'abc'],
  ])('keeps each list as far through as the others: %j', (lists, merged) => {
    expect(sideBySide(lists).join('')).toBe(merged);
  });
});

describe('the buffers slices are written into', () => {
  it('are the smallest given back that holds a slice, or new ones of a power of two', () => {
    const buffers = new SliceBuffers();
    expect(buffers.take(10).byteLength).toBe(4096);
    expect(buffers.take(5000).byteLength).toBe(8192);
    const [small, large] = [new ArrayBuffer(8192), new ArrayBuffer(65536)];
    buffers.give([large, small, 'not a buffer', new ArrayBuffer(0)]);
    expect(buffers.count).toBe(2);
    expect(buffers.take(6000)).toBe(small);
    expect(buffers.take(6000)).toBe(large);
    expect(buffers.take(6000)).not.toBe(small);
    expect(buffers.count).toBe(0);
  });

  it('keep a bounded number', () => {
    const buffers = new SliceBuffers();
    buffers.give(Array.from({ length: 100 }, () => new ArrayBuffer(16)));
    expect(buffers.count).toBe(64);
  });
});

describe('postings keep every position', () => {
  // Two bytes a position up to 65,536 items, four above: the last positions come back whole.
  it.each([SHORT_POSITIONS - 1, SHORT_POSITIONS, SHORT_POSITIONS + 1, 3 * SHORT_POSITIONS])('at %i items', (count) => {
    const tail = (p: number) => p >= count - 5;
    const postings = new PostingsBuilder(
      4,
      count,
      (p, out) => {
        out[0] = p % 3;
        if (!tail(p)) return 1;
        out[1] = 3;
        return 2;
      },
      2,
    ).result();
    const visited = (keys: number[]) => {
      const out: number[] = [];
      visitAll(postings, keys, (p) => {
        out.push(p);
        return false;
      });
      return out;
    };
    const last = Array.from({ length: 5 }, (_, k) => count - 5 + k);
    expect(visited([3])).toEqual(last);
    expect(visited([3, (count - 1) % 3])).toEqual(last.filter((p) => p % 3 === (count - 1) % 3));
    expect(visited([0]).length).toBe(Math.ceil(count / 3));
  });
});
