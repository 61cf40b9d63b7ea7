// Device set-up, cashier log-in and the forced return to set-up, in the real window, against the
// fake back-office server on loopback (the address the test build is made with).
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { Frame, Page } from 'puppeteer-core';
import { launchApp, type App } from './harness';
import type { FakeBackOffice } from '../fakeServer/server';
import { startShopBackOffice } from './backOffice';

let server: FakeBackOffice;
let app: App;
let page: Page;

async function waitForText(where: Page | Frame, text: string, timeout = 15_000): Promise<void> {
  try {
    await where.waitForFunction((t) => document.body?.innerText.includes(t), { timeout }, text);
  } catch (e) {
    const shown = await where.evaluate(() => document.body?.innerText ?? '').catch(() => '');
    throw new Error(`"${text}" did not appear; the window shows:\n${shown}\n--- register output ---\n${app.output()}`);
  }
}

async function bodyText(where: Page | Frame = page): Promise<string> {
  return where.evaluate(() => document.body.innerText);
}

/**
 * A click as a hand makes one: pressed, held while the page runs what the press set off (its
 * timers and a frame), then released where it was pressed.
 */
async function handClick(selector: string): Promise<void> {
  const target = await page.waitForSelector(selector);
  const { x, y } = await target!.clickablePoint();
  await page.mouse.move(x, y);
  await page.mouse.down();
  await page.evaluate(() => new Promise<void>((done) => setTimeout(() => requestAnimationFrame(() => done()), 0)));
  await page.mouse.up();
}

async function typePin(pin: string): Promise<void> {
  for (const d of pin) await page.keyboard.press(`Digit${d}` as never);
  await page.click('.pin-pad .numpad-ok');
}

/** Chooses the cashier and types the PIN and Enter in one task, as a PIN card or a fast hand does. */
async function chooseAndTypeAtOnce(cashierId: string, pin: string): Promise<void> {
  await page.evaluate(
    (id, digits) => {
      (document.querySelector(`button[data-cashier="${id}"]`) as HTMLButtonElement).click();
      for (const key of [...digits, 'Enter']) {
        const code = key === 'Enter' ? key : `Digit${key}`;
        window.dispatchEvent(new KeyboardEvent('keydown', { key, code, bubbles: true, cancelable: true }));
      }
    },
    cashierId,
    pin,
  );
}

beforeAll(async () => {
  server = await startShopBackOffice();
  app = await launchApp();
  page = app.page;
});

afterAll(async () => {
  await app?.close();
  await server?.stop();
});

describe('a register from its first start to the sale screen', () => {
  it('a fresh register shows device set-up with the product name, both tabs and DEMO', async () => {
    await waitForText(page, 'Orvanta Касса');
    const text = await bodyText();
    expect(text).toContain('QR-код');
    expect(text).toContain('Логин және құпия сөз');
    expect(await page.$eval('button[data-action="demo"]', (b) => (b as HTMLElement).innerText)).toContain('DEMO');
  });

  it('linking by owner sign-in reaches cashier log-in; the link button clicked as a hand does with the keyboard open', async () => {
    await page.click('button[data-tab="password"]');
    await page.type('input[name="login"]', 'owner');
    await page.type('input[name="password"]', 'secret');
    await page.waitForSelector('.vkb');
    await handClick('button[data-action="link"]');
    // The heading comes first; the cashier list follows from the server.
    await page.waitForSelector('button[data-cashier="c1"]', { timeout: 15_000 });
    expect(await bodyText()).toContain('Кассада кім?');
    expect(server.devices.size).toBe(1);
  });

  it('a PIN logs in to the sale screen', async () => {
    await page.click('button[data-cashier="c1"]');
    await typePin('1234');
    await page.waitForSelector('.zoziz [data-cashier="c1"]', { timeout: 15_000 });
    expect(await bodyText()).toContain('Айгүл Серікова');
  });

  it('a second copy of the page shows the duplicate notice', async () => {
    await page.evaluate(() => {
      const frame = document.createElement('iframe');
      frame.id = 'second-copy';
      frame.src = '/';
      document.body.appendChild(frame);
    });
    const handle = await page.waitForSelector('#second-copy');
    const frame = (await handle!.contentFrame())!;
    await waitForText(frame, 'Касса басқа қойындыда немесе терезеде ашық тұр');
    await page.evaluate(() => document.getElementById('second-copy')?.remove());
  });

  it('a log-in answer whose body stops moving fails after the stall limit and the cached PIN signs in', { timeout: 45_000 }, async () => {
    await page.click('button[data-action="logout"]');
    await page.waitForSelector('button[data-cashier="c1"]', { timeout: 15_000 });
    server.failNext('POST /pos-terminal/login', { kind: 'stalledBody' });
    const started = Date.now();
    await chooseAndTypeAtOnce('c1', '1234');
    // The call's body is given 12 s of silence before it counts as no answer.
    await page.waitForSelector('.zoziz [data-cashier="c1"]', { timeout: 30_000 });
    expect(Date.now() - started).toBeGreaterThanOrEqual(11_000);
    expect(server.requestsTo('POST /pos-terminal/login').length).toBeGreaterThanOrEqual(2);
  });

  it('with the server gone, offline PIN log-in still works', async () => {
    await page.click('button[data-action="logout"]');
    await page.waitForSelector('button[data-cashier="c1"]', { timeout: 15_000 });
    await server.stop();
    await chooseAndTypeAtOnce('c1', '1234');
    await page.waitForSelector('.zoziz [data-cashier="c1"]', { timeout: 15_000 });
    await waitForText(page, 'Байланыс жоқ. Желіден тыс жұмыс істейміз');
  });

  it('a revoked device returns to set-up', async () => {
    await server.start();
    server.revokeAll();
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await waitForText(page, 'Касса дүкеннен ажыратылды. Қайта қосыңыз.');
    expect(await page.$('button[data-tab="password"]')).not.toBeNull();
  });
});
