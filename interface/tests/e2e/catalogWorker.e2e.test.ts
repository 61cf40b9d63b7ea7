// The catalogue's search postings and tables built on a worker of the real window: the page may start the
// bundle's worker from its own scheme, and what comes back is what this thread builds.
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { postingsJobHandler, postingsSlice, type PostingsAnswer } from '../../foundation/catalog/postingsJob';
import { launchApp, type App } from './harness';

const assets = fileURLToPath(new URL('../../dist/assets', import.meta.url));

const item = (name: string, barcodes: string[]): CatalogItem => ({ _id: name, name, unit: 'шт', sellPrice: [], barcodes });

describe('the search postings worker', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('starts from the bundle and answers with the postings built here', async () => {
    const file = readdirSync(assets).find((f) => /^postingsWorker-.*\.js$/.test(f));
    expect(file).toBeDefined();
    const items = [
      item('Молоко «Ақ» 1 л', ['4870001000017', ' 2100587 ']),
      item('ХЛЕБ белый', []),
      item('', ['12x345']),
      item('Сүт 2,5%', ['487']),
      item('milk 😀', ['0012345678905', '']),
    ];
    /** Every typed array of an answer, as plain numbers. */
    const plainAnswer = (answer: PostingsAnswer) =>
      'built' in answer
        ? answer.built.map((b) => {
            const plain = (o: object) => Object.fromEntries(Object.entries(o).map(([k, v]) => [k, ArrayBuffer.isView(v) ? Array.from(v as Uint32Array) : v]));
            return 'parts' in b ? b.parts.map((p) => ({ first: p.first, ...plain(p.postings) })) : plain(b.table);
          })
        : answer;
    // The page's three workers: names; barcodes, their postings and their table; ids.
    for (const kinds of [['names'], ['codes', 'barcodes'], ['ids']] as const) {
      // Two slices, as the page sends them.
      const slices = [postingsSlice(kinds[0], items, 0, 2), postingsSlice(kinds[0], items, 2, items.length)];
      type Plain = { hashes: number[] } | { units: number[]; ends: number[]; parts?: number[] };
      const plain = slices.map((s): Plain =>
        'hashes' in s ? { hashes: [...s.hashes] } : { units: [...s.units], ends: [...s.ends], parts: s.parts ? [...s.parts] : undefined },
      );
      const inWindow = await app.page.evaluate(
        (url: string, kinds: readonly string[], count: number, parts: typeof plain) =>
          new Promise<unknown>((resolve, reject) => {
            const worker = new Worker(url, { type: 'module' });
            worker.onerror = (e) => reject(new Error(`the worker failed: ${e.message}`));
            worker.onmessage = (
              e: MessageEvent<{ built?: { parts?: { first: number; postings: object }[]; table?: object }[]; error?: string; spare?: unknown }>,
            ) => {
              // A slice's buffers, given back once read.
              if (e.data.spare) return;
              worker.terminate();
              if (!e.data.built) return reject(new Error(e.data.error));
              const plainOf = (o: object) =>
                Object.fromEntries(Object.entries(o).map(([k, v]) => [k, ArrayBuffer.isView(v) ? Array.from(v as Uint32Array) : v]));
              resolve(e.data.built.map((b) => (b.parts ? b.parts.map((p) => ({ first: p.first, ...plainOf(p.postings) })) : plainOf(b.table ?? {}))));
            };
            worker.postMessage({ kinds, count }, []);
            for (const p of parts) {
              const slice =
                'hashes' in p
                  ? { hashes: new Uint32Array(p.hashes) }
                  : { units: new Uint16Array(p.units), ends: new Uint32Array(p.ends), parts: p.parts && new Uint32Array(p.parts) };
              worker.postMessage({ slice }, []);
            }
            worker.postMessage({ end: true }, []);
          }),
        `/assets/${file}`,
        kinds,
        items.length,
        plain,
      );
      const answers: PostingsAnswer[] = [];
      const handle = postingsJobHandler((answer) => {
        if (!('spare' in answer)) answers.push(answer);
      });
      handle({ kinds: [...kinds], count: items.length });
      for (const slice of slices) handle({ slice });
      handle({ end: true });
      expect(inWindow).toEqual(plainAnswer(answers[0]));
      expect((inWindow as unknown[]).length).toBe(kinds.length);
    }
  });
});
