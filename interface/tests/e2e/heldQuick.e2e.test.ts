// The held-carts list, the quick-goods dialog and the docked quick panel in the real window,
// with the fonts the register installs. Screenshots go to the test output folder.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { quickTileLayout } from '../../sale/quick/quickLayout';
import { launchApp, type App } from './harness';
import { buildScene, mountScene, projectFontConfig, type Scene } from './scene';

const OUTPUT = resolve(__dirname, '../../../test-output');

describe('held carts and quick goods in the real window', () => {
  let app: App;
  let scene: Scene;

  beforeAll(async () => {
    [scene, app] = await Promise.all([buildScene('heldQuickScene.tsx'), launchApp({ env: { FONTCONFIG_FILE: projectFontConfig() } })]);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('shows the held list, the quick dialog with a selection, and the docked grid laid out for its size', async () => {
    const { page } = app;
    await page.setViewport({ width: 1600, height: 1000 }).catch(() => {});
    await mountScene(page, scene);
    mkdirSync(OUTPUT, { recursive: true });
    const shot = (name: string) => page.screenshot({ path: resolve(OUTPUT, name) as `${string}.png` });
    const show = (name: string) => page.evaluate((n: string) => (window as unknown as { showHeldQuick(n: string): void }).showHeldQuick(n), name);
    const text = (selector: string) =>
      page.evaluate((sel: string) => [...document.querySelectorAll(sel)].map((e) => e.textContent!.replace(/\u00a0/g, ' ')), selector);

    await show('held');
    await page.waitForSelector('#held-quick-scene .held-row');
    expect(await text('#held-quick-scene .held-row__sum')).toEqual(['3 305 ₸ · 4 поз.', '2 890 ₸ · 1 поз.']);
    await shot('held-list.png');

    await show('quick');
    await page.waitForSelector('#held-quick-scene .quick-tile');
    await page.click('#held-quick-scene [aria-label="Выбрать: Самса"]');
    await page.click('#held-quick-scene [data-item="b0"]');
    expect(await text('#held-quick-scene .quick-footer__sum')).toEqual(['Выбрано: 2 · 500 ₸']);
    await shot('quick-panel.png');

    await show('dock');
    await page.waitForFunction(() => document.querySelector<HTMLElement>('#held-quick-scene .quick-dock__grid')?.style.gridAutoRows !== '116px');
    const grid = await page.evaluate(() => {
      const el = document.querySelector<HTMLElement>('#held-quick-scene .quick-dock__grid')!;
      const { width, height } = el.getBoundingClientRect();
      return { cols: Number(el.dataset.cols), rows: el.style.gridAutoRows, width, height };
    });
    // The largest section has 12 items; the grid is what the panel leaves above its tabs.
    const want = quickTileLayout(12, grid.width, grid.height);
    expect([grid.cols, grid.rows]).toEqual([want.cols, `${want.tileHeight}px`]);
    await shot('quick-dock.png');
  });
});
