// Shelf labels printed from the register's real window. The shell's test seam stands in for the
// print dialog: ZOZIZ_TEST_PRINT_PDF names the file the job goes to (empty: the dialog was
// cancelled). The PDF is read back with pdfinfo, pdftoppm and zbarimg.
import { execFile } from 'node:child_process';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { promisify } from 'node:util';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import { buildScene, mountScene, projectFontConfig, type Scene } from './scene';

const run = promisify(execFile);
const OUTPUT = resolve(__dirname, '../../../test-output');
const PT_PER_MM = 72 / 25.4;
let scene: Scene;
let work: string;
let fonts: string;

type Report = { outcome: string; error?: string };
type LabelsWindow = { __labels: { showBulk(c: unknown, print: boolean, branding?: unknown): void; reports: Report[] } };

beforeAll(async () => {
  scene = await buildScene('../labelPage/labelPage.tsx');
  work = mkdtempSync(join(tmpdir(), 'zoziz-labels-print-'));
  fonts = projectFontConfig();
});

afterAll(() => {
  if (work) rmSync(work, { recursive: true, force: true });
});

/** The register with the bulk dialog open on its labels form; `pdf` is the seam's value. */
async function openLabels(pdf: string, branding?: unknown): Promise<App> {
  const app = await launchApp({ env: { FONTCONFIG_FILE: fonts, TZ: 'UTC', ZOZIZ_TEST_PRINT_PDF: pdf } });
  await app.page.setViewport({ width: 1280, height: 800 }).catch(() => {});
  await mountScene(app.page, scene);
  await app.page.evaluate((b) => (window as unknown as LabelsWindow).__labels.showBulk({ id: 'c1', isOwner: true }, true, b), branding);
  await app.page.click('[data-bulk="labels"]');
  await app.page.waitForSelector('[data-bulk="labels"][aria-pressed="true"]');
  return app;
}

/** Presses print and waits for the page to hear how this job ended. */
async function printAndWait(app: App): Promise<Report> {
  const before = await app.page.evaluate(() => (window as unknown as LabelsWindow).__labels.reports.length);
  await app.page.click('[data-action="bulk-go"]');
  await app.page.waitForFunction((n) => (window as unknown as LabelsWindow).__labels.reports.length > n, { timeout: 60_000 }, before);
  return app.page.evaluate((n) => (window as unknown as LabelsWindow).__labels.reports[n], before);
}

const framesLeft = (app: App) => app.page.evaluate(() => document.querySelectorAll('iframe').length);

async function pdfPages(file: string): Promise<{ pages: number; sizes: [number, number][] }> {
  const { stdout } = await run('pdfinfo', ['-f', '1', '-l', '999', file]);
  const pages = Number(/^Pages:\s+(\d+)/m.exec(stdout)?.[1]);
  const sizes = [...stdout.matchAll(/^Page\s+\d+ size:\s+([\d.]+) x ([\d.]+) pts/gm)].map((m) => [Number(m[1]), Number(m[2])] as [number, number]);
  return { pages, sizes };
}

/** The codes zbarimg reads from each page, in page order. */
async function pageCodes(file: string): Promise<string[]> {
  const dir = mkdtempSync(join(work, 'pages-'));
  await run('pdftoppm', ['-r', '300', '-gray', '-png', file, join(dir, 'p')]);
  const pngs = readdirSync(dir)
    .filter((f) => f.endsWith('.png'))
    .sort();
  const codes: string[] = [];
  for (const png of pngs) {
    const { stdout } = await run('zbarimg', ['--quiet', join(dir, png)]).catch((e: { stdout?: string }) => ({ stdout: e.stdout ?? '' }));
    codes.push(stdout.trim());
  }
  return codes;
}

/** The titles of the display's top-level windows. */
async function windowTitles(): Promise<string[]> {
  const { stdout } = await run('xwininfo', ['-root', '-children']);
  return [...stdout.matchAll(/^\s+0x[0-9a-f]+ "([^"]*)"/gm)].map((m) => m[1]);
}

describe('shelf labels printed from the real window', () => {
  it('open the system print dialog without the seam, and the frame waits for it', async () => {
    // No scheduler to reach: the dialog opens all the same, with no printer in it.
    const app = await launchApp({ env: { FONTCONFIG_FILE: fonts, TZ: 'UTC', CUPS_SERVER: join(work, 'no-cups.sock') } });
    try {
      await mountScene(app.page, scene);
      await app.page.evaluate(() => (window as unknown as LabelsWindow).__labels.showBulk({ id: 'c1', isOwner: true }, true));
      await app.page.click('[data-bulk="labels"]');
      await app.page.click('[data-action="bulk-go"]');
      while (!(await windowTitles()).includes('Print')) await new Promise((r) => setTimeout(r, 100));
      expect(await app.page.evaluate(() => document.querySelectorAll('iframe[data-print-job]').length)).toBe(1);
      expect(await app.page.evaluate(() => (window as unknown as LabelsWindow).__labels.reports.length)).toBe(0);
    } finally {
      await app.close();
    }
  });

  it('give one page per label at the label size, with codes that read back, and leave no frame', async () => {
    const pdf = join(work, 'labels.pdf');
    const app = await openLabels(pdf, { slogan: 'Сапалы тауар', showLogo: true, receipts: true, labels: true });
    try {
      mkdirSync(OUTPUT, { recursive: true });
      await app.page.screenshot({ path: resolve(OUTPUT, 'bulk-labels-form.png') as `${string}.png` });
      // Copies by quantity: 2 kg → 2, 6 pcs → 6, 1 → 1, 0.5 kg → 1.
      const cheese = 'EAN-13:4006381333931';
      const milk = 'EAN-13:4870001000011';
      const byQty = [cheese, cheese, ...Array(6).fill(milk), 'CODE-128:PK-01', cheese];
      // The default size first, then the tallest and the smallest, one label a line.
      const runs: [string | null, string | null, number, number, string[]][] = [
        [null, null, 58, 30, byQty],
        ['58x40', 'one', 58, 40, [cheese, milk, 'CODE-128:PK-01', cheese]],
        ['30x20', null, 30, 20, [cheese, milk, 'CODE-128:PK-01', cheese]],
      ];
      for (const [size, copies, w, h, codes] of runs) {
        if (size) await app.page.click(`[data-size="${size}"]`);
        if (copies) await app.page.click(`[data-copies="${copies}"]`);
        if (size) await app.page.waitForSelector(`[data-size="${size}"].on`);
        expect(await app.page.$eval('[data-action="bulk-go"]', (b) => b.textContent)).toBe(`Печать (${codes.length})`);
        expect(await printAndWait(app)).toEqual({ outcome: 'printed' });
        expect(await framesLeft(app)).toBe(0);
        expect(await app.page.$('[data-role="bulk-error"]')).toBeNull();
        const { pages, sizes } = await pdfPages(pdf);
        expect(pages, `${w}x${h}`).toBe(codes.length);
        for (const [pw, ph] of sizes) {
          // PDF pages are whole points.
          expect(Math.abs(pw - w * PT_PER_MM)).toBeLessThan(1);
          expect(Math.abs(ph - h * PT_PER_MM)).toBeLessThan(1);
        }
        expect(await pageCodes(pdf), `${w}x${h}`).toEqual(codes);
      }
    } finally {
      await app.close();
    }
  });

  it.each([
    ['cancelled', '', { outcome: 'cancelled' }, null],
    [
      'failed',
      '/nonexistent-folder/labels.pdf',
      { outcome: 'failed', error: expect.stringMatching(/^the PDF file could not be written/) },
      'Этикетки не напечатаны',
    ],
  ])('a %s print reaches the page, which removes its frame', async (_name, seam, report, message) => {
    const app = await openLabels(seam);
    try {
      expect(await printAndWait(app)).toEqual(report);
      expect(await framesLeft(app)).toBe(0);
      const shown = await app.page.$eval('[data-role="bulk-error"]', (e) => e.textContent).catch(() => null);
      if (message) expect(shown).toContain(message);
      else expect(shown).toBeNull();
      // Nothing lost: the dialog is open on its labels with every line chosen.
      expect(await app.page.$eval('[data-action="bulk-go"]', (b) => [b.textContent, (b as HTMLButtonElement).disabled])).toEqual(['Печать (10)', false]);
    } finally {
      await app.close();
    }
    expect(existsSync('/nonexistent-folder')).toBe(false);
  });
});
