// The catalogue's name postings built on a worker of the real window: the page may start the
// bundle's worker from its own scheme, and what comes back is what this thread builds.
import { readdirSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { answerNamePostingsJob, namePostingsJob } from '../../foundation/catalog/namePostings';
import { launchApp, type App } from './harness';

const assets = fileURLToPath(new URL('../../dist/assets', import.meta.url));

describe('the name postings worker', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(async () => {
    await app?.close();
  });

  it('starts from the bundle and answers with the postings built here', async () => {
    const file = readdirSync(assets).find((f) => /^namePostingsWorker-.*\.js$/.test(f));
    expect(file).toBeDefined();
    const names = ['Молоко «Ақ» 1 л', 'ХЛЕБ белый', '', 'Сүт 2,5%', 'milk 😀'];
    const counts = await app.page.evaluate(
      (url: string, names: string[]) =>
        new Promise<number[]>((resolve, reject) => {
          const worker = new Worker(url, { type: 'module' });
          worker.onerror = (e) => reject(new Error(`the worker failed: ${e.message}`));
          worker.onmessage = (e: MessageEvent<{ postings?: { counts: Uint32Array }; error?: string }>) => {
            worker.terminate();
            if (e.data.postings) resolve(Array.from(e.data.postings.counts));
            else reject(new Error(e.data.error));
          };
          const ends = new Uint32Array(names.length);
          let at = 0;
          names.forEach((n, i) => (ends[i] = at += n.length));
          worker.postMessage({ names: names.join(''), ends }, [ends.buffer]);
        }),
      `/assets/${file}`,
      names,
    );
    const here = answerNamePostingsJob(namePostingsJob(names)).answer;
    expect('postings' in here && Array.from(here.postings.counts)).toEqual(counts);
  });
});
