// Shelf labels in a real engine: a page of 500 labels printed to PDF has one page per label of
// the label's size in millimetres, and the bars on the paper read back as the codes. The bulk
// dialog's actions are pictured. Runs the page in Debian's chromium; the PDF is read back with
// poppler's tools and the bars with zbarimg.
import { execFileSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readdirSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import type { Browser, Page } from 'puppeteer-core';
import type { ViteDevServer } from 'vite';
import { afterAll, beforeAll, describe, expect, it, vi } from 'vitest';
import { launchChromium, serveSources } from '../realChromium';
import type { PriceLabel } from '../../peripherals/labels/priceLabelsHtml';
import type { PriceLabelPrefs } from '../../peripherals/labels/labelPrefs';

vi.setConfig({ testTimeout: 120_000 });

const OUTPUT = resolve(__dirname, '../../../test-output');
let server: ViteDevServer;
let browser: Browser;
let page: Page;
let work = '';

beforeAll(async () => {
  const sources = await serveSources();
  server = sources.server;
  work = mkdtempSync(join(tmpdir(), 'zoziz-labels-'));
  browser = await launchChromium(join(work, 'profile'));
  page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 820 });
  await page.goto(`${sources.origin}/tests/labelPage/index.html`);
  await page.waitForFunction(() => (window as unknown as { __labels?: { ready?: boolean } }).__labels?.ready === true, { timeout: 90_000 });
}, 120_000);

afterAll(async () => {
  await browser?.close();
  await server?.close();
  if (work) rmSync(work, { recursive: true, force: true });
});

function labelsHtml(labels: PriceLabel[], prefs: PriceLabelPrefs): Promise<string> {
  return page.evaluate(
    (l, p) => (window as unknown as { __labels: { html(l: unknown, p: unknown): string } }).__labels.html(l, p),
    labels as never,
    prefs as never,
  );
}

/** The PDF of the page as the engine prints it, with the page size its style sheet asks for. */
async function printToPdf(html: string, file: string): Promise<void> {
  const sheet = await browser.newPage();
  try {
    await sheet.setContent(html, { waitUntil: 'load' });
    writeFileSync(file, await sheet.pdf({ preferCSSPageSize: true, printBackground: true, timeout: 110_000 }));
  } finally {
    await sheet.close();
  }
}

/** Each page's size in millimetres, from pdfinfo's points. */
function pageSizes(file: string, pages: number): Array<[number, number]> {
  const info = execFileSync('pdfinfo', ['-f', '1', '-l', String(pages), file], { encoding: 'utf8' });
  return [...info.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [
    Math.round((Number(m[1]) * 25.4) / 72),
    Math.round((Number(m[2]) * 25.4) / 72),
  ]);
}

function pageCount(file: string): number {
  return Number(/^Pages:\s+(\d+)/m.exec(execFileSync('pdfinfo', [file], { encoding: 'utf8' }))?.[1]);
}

/** The codes zbarimg reads on one page drawn at 600 dpi. */
function readBars(file: string, pageNo: number, png: string): string[] {
  execFileSync('pdftoppm', ['-r', '600', '-f', String(pageNo), '-l', String(pageNo), '-singlefile', '-png', file, png]);
  try {
    return execFileSync('zbarimg', ['-q', `${png}.png`], { encoding: 'utf8' })
      .trim()
      .split('\n');
  } catch {
    return [];
  }
}

const prefs = (over: Partial<PriceLabelPrefs> = {}): PriceLabelPrefs => ({
  size: '58x30',
  showPrice: true,
  showBarcode: true,
  showCaption: true,
  perQty: true,
  ...over,
});
const cheese: PriceLabel = { title: 'Ірімшік «Домашний» 45%', price: 3200, unit: 'кг', barcode: '4006381333931', caption: 'Дүкен' };
const bag: PriceLabel = { title: 'Пакет майка үлкен', price: 50, unit: 'шт', barcode: 'PK-0042', caption: 'Дүкен' };

describe('a page of labels printed to PDF', () => {
  it('prints 500 labels as 500 pages of 58 × 30 mm whose bars read back', async () => {
    const labels = [...Array<PriceLabel>(250).fill(cheese), ...Array<PriceLabel>(250).fill(bag)];
    const file = join(work, 'labels-500.pdf');
    await printToPdf(await labelsHtml(labels, prefs()), file);
    expect(pageCount(file)).toBe(500);
    const sizes = pageSizes(file, 500);
    expect(sizes).toHaveLength(500);
    expect(new Set(sizes.map((s) => s.join('x')))).toEqual(new Set(['58x30']));
    expect(readBars(file, 1, join(work, 'first'))).toEqual(['EAN-13:4006381333931']);
    expect(readBars(file, 500, join(work, 'last'))).toEqual(['CODE-128:PK-0042']);
  });

  it.each([
    ['58x40', [58, 40]],
    ['40x30', [40, 30]],
    ['30x20', [30, 20]],
    ['100x50', [58, 40]],
  ] as const)('size %s prints pages of %j mm, bars readable', async (size, mm) => {
    const file = join(work, `labels-${size}.pdf`);
    const long = { ...cheese, title: 'Шоколад сүтті жаңғақпен және мейізбен 90 г' };
    await printToPdf(await labelsHtml([cheese, long], prefs({ size })), file);
    expect(pageSizes(file, 2)).toEqual([mm, mm]);
    for (const p of [1, 2]) expect(readBars(file, p, join(work, `${size}-${p}`))).toEqual(['EAN-13:4006381333931']);
  });

  it('pictures a label page', async () => {
    const file = join(work, 'picture.pdf');
    await printToPdf(await labelsHtml([cheese], prefs({ size: '58x40' })), file);
    mkdirSync(OUTPUT, { recursive: true });
    execFileSync('pdftoppm', ['-r', '300', '-singlefile', '-png', file, join(OUTPUT, 'shelf-label-58x40')]);
    expect(readdirSync(OUTPUT)).toContain('shelf-label-58x40.png');
  });
});

describe('the bulk dialog in a real engine', () => {
  it('pictures each action', async () => {
    await page.evaluate(() => (window as unknown as { __labels: { showBulk(c: unknown): void } }).__labels.showBulk({ id: 'c1', isOwner: true }));
    await page.waitForSelector('[data-bulk="transfer"]:not([disabled])');
    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: join(OUTPUT, 'bulk-dialog.png') as `${string}.png` });
    for (const action of ['writeoff', 'transfer', 'stockSet', 'labels']) {
      await page.click(`[data-bulk="${action}"]`);
      await page.waitForSelector(`[data-bulk="${action}"][aria-pressed="true"]`);
      await page.screenshot({ path: join(OUTPUT, `bulk-dialog-${action}.png`) as `${string}.png` });
    }
    const go = await page.$eval('[data-action="bulk-go"]', (b) => b.textContent);
    expect(go).toBe('Печать (10)');
  });
});
