// The bulk dialog in the register's real window: its actions pictured, and the label options it
// writes still there after the register is closed and started again on the same data folder.
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import { buildScene, mountScene, projectFontConfig, type Scene } from './scene';

const OUTPUT = resolve(__dirname, '../../../test-output');
let scene: Scene;
let dataDir: string;
let fonts: string;

beforeAll(async () => {
  scene = await buildScene('../labelPage/labelPage.tsx');
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-labels-e2e-'));
  fonts = projectFontConfig();
});

afterAll(() => {
  if (dataDir) rmSync(dataDir, { recursive: true, force: true });
});

async function openDialog(): Promise<App> {
  const app = await launchApp({ dataDir, env: { FONTCONFIG_FILE: fonts, TZ: 'UTC' } });
  await app.page.setViewport({ width: 1280, height: 800 }).catch(() => {});
  await mountScene(app.page, scene);
  await app.page.evaluate(() => (window as unknown as { __labels: { showBulk(c: unknown): void } }).__labels.showBulk({ id: 'c1', isOwner: true }));
  await app.page.waitForSelector('[data-bulk="transfer"]:not([disabled])');
  return app;
}

async function screenshot(app: App, name: string): Promise<void> {
  mkdirSync(OUTPUT, { recursive: true });
  await app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await app.page.screenshot({ path: resolve(OUTPUT, `${name}.png`) as `${string}.png` });
}

describe('the bulk dialog in the real window', () => {
  it('shows each action and keeps the label options across a restart', async () => {
    const first = await openDialog();
    try {
      for (const action of ['writeoff', 'transfer', 'stockSet', 'labels']) {
        await first.page.click(`[data-bulk="${action}"]`);
        await first.page.waitForSelector(`[data-bulk="${action}"][aria-pressed="true"]`);
        await screenshot(first, `bulk-window-${action}`);
      }
      await first.page.click('[data-size="40x30"]');
      await first.page.click('[data-copies="one"]');
      await first.page.waitForSelector('[data-size="40x30"].on');
      expect(await first.page.$eval('[data-action="bulk-go"]', (b) => b.textContent)).toBe('Печать (4)');
    } finally {
      await first.close();
    }

    const again = await openDialog();
    try {
      expect(await again.page.evaluate(() => JSON.parse(localStorage.getItem('zoziz:labelPrefs') ?? 'null'))).toEqual({
        size: '40x30',
        showPrice: true,
        showBarcode: true,
        showCaption: true,
        perQty: false,
      });
      await again.page.click('[data-bulk="labels"]');
      await again.page.waitForSelector('[data-size="40x30"].on');
      expect(await again.page.$eval('[data-action="bulk-go"]', (b) => b.textContent)).toBe('Печать (4)');
    } finally {
      await again.close();
    }
  });
});
