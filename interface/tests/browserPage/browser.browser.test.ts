// The interface outside the desktop shell, in Debian's chromium: the store cases on the engine's
// own IndexedDB and localStorage, camera scanning from a fake camera that films a printed
// EAN-13, and the built interface opening its store in a plain browser.
import { existsSync, mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'puppeteer-core';
import { preview } from 'vite';
import type { PreviewServer, ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchChromium, portOf, serveSources } from '../realChromium';
import { kk } from '../../foundation/i18n';
import { STORE_CASES } from '../storeContract/storeCases';
import { writeEan13Video } from './fakeCamera';

const ROOT = resolve(__dirname, '../..');
const OUTPUT = resolve(ROOT, '../test-output');
const CODE = '4870000000012';
let server: ViteDevServer;
let built: PreviewServer;
let browser: Browser;
let base = '';
let app = '';
let work = '';
/** Starting servers, the engine and pages is one-time work, paid in set-up, not in a case. */
const SET_UP_MS = 60_000;

beforeAll(async () => {
  if (!existsSync(join(ROOT, 'dist/index.html'))) throw new Error('dist/ is missing: build the interface first (npx vite build)');
  work = mkdtempSync(join(tmpdir(), 'zoziz-browser-'));
  const video = join(work, 'ean13.y4m');
  writeEan13Video(video, CODE);
  const sources = await serveSources();
  server = sources.server;
  base = `${sources.origin}/tests/browserPage/index.html`;
  built = await preview({
    root: ROOT,
    configFile: resolve(ROOT, 'vite.config.ts'),
    logLevel: 'error',
    preview: { host: '127.0.0.1', port: 0, strictPort: false },
  });
  app = `http://127.0.0.1:${portOf(built.httpServer)}/`;
  browser = await launchChromium(join(work, 'profile'), [
    '--use-fake-ui-for-media-stream',
    '--use-fake-device-for-media-stream',
    `--use-file-for-fake-video-capture=${video}`,
  ]);
  // The first page makes the dev server transform the page's module graph: one-time work paid
  // here, under the set-up limit.
  await (await openPage()).close();
}, SET_UP_MS);

afterAll(async () => {
  await browser?.close();
  await built?.close();
  await server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

async function openPage(): Promise<Page> {
  const page = await browser.newPage();
  await page.setViewport({ width: 1280, height: 900 });
  await page.goto(base);
  await page.waitForFunction(() => window.__browser?.ready === true);
  return page;
}

describe.each(['idb', 'localStorage'])('the %s store in a real engine keeps the common contract', (backend) => {
  let page: Page;
  beforeAll(async () => {
    page = await openPage();
  });
  afterAll(() => page.close());

  it.each(STORE_CASES.map((c) => c.name))('%s', async (name) => {
    expect(await page.evaluate((n, b) => window.__browser.runCase(n, b), name, backend)).toBeNull();
  });
});

describe("the server transport on the page's own fetch", () => {
  // One page for the three requests: a page per case would load the page's modules each time.
  let page: Page;
  beforeAll(async () => {
    page = await openPage();
  });
  afterAll(() => page.close());

  it.each([
    ['a JSON answer is parsed', 'answer.json', { value: { cashier: { id: 'c1', name: 'Айгүл' } } }],
    [
      'a success that is not JSON is a bad answer',
      'index.html',
      { status: 0, message: 'Сервер ответил не так, как ждёт касса (tests/browserPage/index.html) — повторим позже', offline: true },
    ],
    ['a refused connection is offline', 'http://127.0.0.1:9/api/pos-terminal/bootstrap', { status: 0, message: 'Нет связи с сервером', offline: true }],
  ])('%s', async (_what, path, answer) => {
    const url = path.startsWith('http') ? path : new URL(path, base).href;
    expect(await page.evaluate((u) => window.__browser.request(u), url)).toEqual(answer);
  });
});

describe('camera scanning in a real engine', () => {
  let page: Page;
  // The decoding library the preview loads is transformed by the dev server on first use: here.
  beforeAll(async () => {
    page = await openPage();
    await page.evaluate(() => window.__browser.loadDecoder());
  }, SET_UP_MS);
  afterAll(() => page.close());

  it('reads the printed EAN-13 once from the camera, in the corner box, and lets the camera go on close', async () => {
    await page.evaluate(() => window.__browser.showCamera(true));
    await page.waitForSelector('.camera-box[data-camera="running"] .camera-box__line');
    await page.waitForFunction(() => window.__browser.codes.length > 0);
    expect(await page.evaluate(() => window.__browser.codes)).toEqual([CODE]);
    const layout = await page.evaluate(() => {
      const box = document.querySelector('.camera-box')!.getBoundingClientRect();
      const v = document.querySelector('video')!;
      return { w: box.width, h: box.height, video: [v.videoWidth, v.videoHeight], muted: v.muted };
    });
    expect(layout).toEqual({ w: 168, h: 126, video: [1280, 720], muted: true });
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: `${OUTPUT}/browser-camera.png` });
    await page.click('.camera-box__close');
    expect(await page.evaluate(() => window.__browser.closed)).toBe(1);
  });
});

describe('the built interface in a plain browser', () => {
  // Loading the built interface is the set-up; the case reads what it came up with.
  let page: Page;
  const errors: string[] = [];
  beforeAll(async () => {
    page = await browser.newPage();
    page.on('pageerror', (e) => errors.push(String(e)));
    // The interface tries its server at once; here it reaches nothing but its own files.
    await page.setRequestInterception(true);
    page.on('request', (r) => void (r.url().startsWith(app) ? r.continue() : r.abort('connectionrefused')));
    await page.goto(app);
    await page.waitForSelector('.setup-screen');
  }, SET_UP_MS);
  afterAll(() => page.close());

  it('starts without the shell, keeps its store in IndexedDB and shows the browser texts', async () => {
    const names = await page.evaluate(async () => (await indexedDB.databases()).map((d) => d.name));
    expect(names).toContain('orvanta-zoziz');
    expect(await page.evaluate(() => Object.keys(localStorage).filter((k) => k.startsWith('zoziz:kv:')))).toEqual([]);
    const text = await page.$eval('.setup-screen', (e) => (e as HTMLElement).innerText);
    expect(text).toContain(kk.webSetupHint);
    expect(text).toContain(kk.toCabinet);
    expect(text).not.toContain(kk.exitApp);
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: `${OUTPUT}/browser-setup.png` });
    expect(errors).toEqual([]);
  });
});
