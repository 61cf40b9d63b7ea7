// The interface kit in the real window: a number dialog with its numpad and a toast, in
// Kazakh, with the fonts the register installs. The screenshot goes to the test output folder.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import { buildScene, mountScene, projectFontConfig } from './scene';

const OUTPUT = resolve(__dirname, '../../../test-output');

describe('interface kit in the real window', () => {
  let app: App;
  let scene: { js: string; css: string };

  beforeAll(async () => {
    [scene, app] = await Promise.all([buildScene('kitScene.tsx'), launchApp({ env: { FONTCONFIG_FILE: projectFontConfig() } })]);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('shows a modal with the numpad and a toast in Kazakh, with Kazakh letters and ₸ drawn from real fonts', async () => {
    const { page } = app;
    await page.setViewport({ width: 1280, height: 800 }).catch(() => {});
    await mountScene(page, scene);
    await page.waitForSelector('#kit-scene .modal .numpad');
    await page.waitForSelector('.toast.toast-error');

    const texts = await page.evaluate(() => ({
      title: document.querySelector('#kit-scene .modal-title')?.textContent,
      reset: document.querySelector('#kit-scene .numpad-reset')?.textContent,
      close: document.querySelector('#kit-scene .modal-close')?.getAttribute('aria-label'),
      toast: document.querySelector('.toast-error')?.textContent,
    }));
    expect(texts).toEqual({
      title: 'Құрт «Ақ» — саны, кг',
      reset: 'Тазалау',
      close: 'Жабу',
      toast: 'Санды енгізіңіз: әіңғүұқөһ ӘІҢҒҮҰҚӨҺ — 1 250 ₸',
    });

    // The faces the engine really drew with: the project's mapping of the Windows names,
    // with DejaVu Sans only where Liberation Sans has no glyph (the tenge sign). The engine names
    // the faces of laid-out text only, and the toast may not have met a frame yet: asking for the
    // boxes lays both texts out first.
    await page.evaluate(() => {
      for (const selector of ['#kit-scene .modal-title', '.toast-error .toast-text']) document.querySelector(selector)?.getBoundingClientRect();
    });
    const cdp = await page.createCDPSession();
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument');
    const fontsOf = async (selector: string) => {
      const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
      const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
      return fonts.map((f) => f.familyName).sort();
    };
    expect(await fontsOf('#kit-scene .modal-title')).toEqual(['Liberation Sans']);
    expect(await fontsOf('.toast-error .toast-text')).toEqual(['DejaVu Sans', 'Liberation Sans']);
    await cdp.detach();

    mkdirSync(OUTPUT, { recursive: true });
    await page.screenshot({ path: resolve(OUTPUT, 'kit-modal-toast-numpad.png') as `${string}.png` });
  });
});
