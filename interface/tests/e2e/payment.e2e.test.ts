// The payment dialog in the real window: cash with change typed on the keyboard, card, the
// mixed mode and the debt mode, in Kazakh, with the fonts the register installs. Screenshots
// go to the test output folder.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import { buildScene, mountScene, projectFontConfig, type Scene } from './scene';

const OUTPUT = resolve(__dirname, '../../../test-output');

describe('payment dialog in the real window', () => {
  let app: App;
  let scene: Scene;

  beforeAll(async () => {
    [scene, app] = await Promise.all([buildScene('paymentScene.tsx'), launchApp({ env: { FONTCONFIG_FILE: projectFontConfig() } })]);
  });
  afterAll(async () => {
    await app?.close();
  });

  it('takes cash with change, then shows the card, mixed and debt modes', async () => {
    const { page } = app;
    await page.setViewport({ width: 1280, height: 800 }).catch(() => {});
    await mountScene(page, scene);
    await page.waitForSelector('#payment-scene .pay-dialog .numpad');
    mkdirSync(OUTPUT, { recursive: true });
    const shot = (name: string) => page.screenshot({ path: resolve(OUTPUT, name) as `${string}.png` });
    const clickText = (selector: string, text: string) =>
      page.evaluate(
        (sel: string, want: string) => {
          const el = [...document.querySelectorAll<HTMLElement>(sel)].find((e) => e.textContent?.replace(/\u00a0/g, ' ').trim() === want);
          if (!el) throw new Error(`no ${sel} reading ${want}`);
          el.dispatchEvent(new PointerEvent('pointerdown', { bubbles: true }));
          el.click();
        },
        selector,
        text,
      );
    const sceneText = () => page.evaluate(() => document.querySelector('#payment-scene .modal')!.textContent!.replace(/\u00a0/g, ' '));

    // Real key presses reach the numpad the way a cashier's keyboard does.
    await page.keyboard.type('20000', { delay: 80 });
    await page.waitForFunction(() => document.querySelector('.pay-line.change')?.textContent?.includes('7'));
    expect(await sceneText()).toContain('Қайтарым7 655 ₸');
    await shot('payment-cash-change.png');

    await clickText('.pay-methods .btn', 'Карта');
    await page.waitForSelector('.pay-card-picture');
    expect(await sceneText()).toContain('Бүкіл сома картамен төленеді.');
    await shot('payment-card.png');

    await clickText('.pay-dialog .seg button', 'Аралас');
    await clickText('.numpad-key', '5');
    await clickText('.numpad-key', '0');
    await clickText('.numpad-key', '0');
    await clickText('.numpad-key', '0');
    await page.waitForFunction(() => document.querySelector('.pay-field[data-field="cash"] .pay-field-value')?.textContent === '7 345'.replace(' ', '\u00a0'));
    await shot('payment-mixed.png');

    await clickText('.pay-dialog .seg button', 'Қарызға');
    await clickText('.pay-client-list .pay-terminal-name', 'ЖК Әлия Сәрсенбаева');
    await page.waitForSelector('.pay-client-chosen');
    expect(await sceneText()).toContain('Клиенттің жалпы қарызы57 345 ₸');
    await shot('payment-debt.png');

    await clickText('.pay-dialog .modal-footer .btn', 'Чексіз');
    const results = await page.evaluate(() => (window as unknown as { paymentResults: unknown[] }).paymentResults);
    expect(results).toEqual([{ payments: [{ method: 'debt', amount: 12345 }], change: 0, customer: expect.objectContaining({ _id: 'c1' }), noPrint: true }]);
  });
});
