// The purchase and transfers tabs in the real window against the fake back office: each document
// reaches the server once although the answer to its first send was lost after it was taken.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startFakeServer, type FakeBackOffice } from '../fakeServer/server';
import { installStockDocuments, type StockOffice } from '../fakeServer/stockDocuments';
import { launchApp, type App } from './harness';
import { buildScene, mountScene, projectFontConfig } from './scene';
import type { StockScene } from './stockScene';
import { sceneItems } from './stockFixtures';

const OUTPUT = resolve(__dirname, '../../../test-output');

let app: App;
let srv: FakeBackOffice;
let office: StockOffice;
let token = '';

beforeAll(async () => {
  let scene;
  [scene, app, srv] = await Promise.all([
    buildScene('stockScene.tsx'),
    launchApp({ env: { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' } }),
    startFakeServer({ cashiers: [{ id: 'c1', name: 'Әсел', pin: '1111', isOwner: true }] }),
  ]);
  office = installStockDocuments(srv);
  srv.catalog.items = sceneItems as never;
  token = srv.linkDevice('Касса 1').token;
  await mountScene(app.page, scene);
  await app.page.waitForFunction(() => typeof (window as { __stock?: unknown }).__stock === 'object');
  await app.page.setViewport({ width: 1280, height: 900 }).catch(() => {});
  mkdirSync(OUTPUT, { recursive: true });
});
afterAll(async () => {
  await app?.close();
  await srv?.stop();
});

const mount = (which: Parameters<StockScene['mount']>[0]) =>
  app.page.evaluate((w, base, t) => (window as unknown as { __stock: StockScene }).__stock.mount(w, base, t), which, srv.base, token);

const clickButton = (text: string) =>
  app.page.evaluate((want: string) => {
    const el = [...document.querySelectorAll<HTMLButtonElement>('#stock-scene button')].find((b) => b.textContent?.trim() === want);
    if (!el) throw new Error(`no button reading ${want}`);
    el.click();
  }, text);

/** Presses the on-screen number keys, each in its own turn as a hand would, then OK. */
async function numpad(digits: string) {
  for (const d of [...digits, 'OK']) {
    await app.page.evaluate((want: string) => {
      const keys = [...document.querySelectorAll<HTMLButtonElement>('#stock-scene .numpad-key')];
      keys.find((k) => k.textContent?.trim() === want)!.click();
    }, d);
  }
}

/** A screenshot with no field focused, so no on-screen keyboard covers the tab. */
async function shot(name: string) {
  await app.page.evaluate(() => (document.activeElement as HTMLElement | null)?.blur());
  await app.page.waitForFunction(() => !document.querySelector('.vkb'), { timeout: 10_000 }).catch(() => undefined);
  await app.page.screenshot({ path: resolve(OUTPUT, name) as `${string}.png` });
}

const sceneText = () => app.page.evaluate(() => (document.getElementById('stock-scene')?.textContent ?? '').replace(/[\u00a0\u202f]/g, ' '));
const waitText = (...any: string[]) =>
  app.page.waitForFunction(
    (wanted: string[]) => {
      const text = (document.getElementById('stock-scene')?.textContent ?? '').replace(/[\u00a0\u202f]/g, ' ');
      return wanted.some((w) => text.includes(w));
    },
    { timeout: 60_000 },
    any,
  );

/** A scanner's code and Enter in the item field, in one turn, so no step depends on typing speed. */
async function scan(code: string) {
  await app.page.evaluate((text: string) => {
    const input = document.querySelector<HTMLInputElement>('#stock-scene .stock-search input')!;
    input.focus();
    input.value = text;
    input.dispatchEvent(new Event('input', { bubbles: true }));
    input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', bubbles: true, cancelable: true }));
  }, code);
}

/** Presses the button; when the answer was lost, says so and takes the next press as the same document. */
async function pressUntilDone(label: string, done: string, unknownShot: string) {
  await clickButton(label);
  await waitText(done, 'Нәтижесі белгісіз');
  if (!(await sceneText()).includes(done)) {
    await shot(unknownShot);
    await clickButton(label);
    await waitText(done);
  }
}

it('posts a purchase once although the answer to its first post was lost', { timeout: 180_000 }, async () => {
  await mount('purchase');
  await app.page.waitForSelector('#stock-scene .purchase-panel');
  await scan('4870000000017');
  await app.page.waitForSelector('#stock-scene .numpad-ok');
  await numpad('6');
  await app.page.waitForFunction(
    () =>
      document.querySelector('#stock-scene .number-step-title')?.textContent?.includes('сатып алу бағасы') && document.querySelector('#stock-scene .numpad-ok'),
  );
  await numpad('480');
  await app.page.waitForSelector('#stock-scene .stock-line');
  await scan('4870000000031');
  await app.page.waitForSelector('#stock-scene .numpad-ok');
  await numpad('2');
  await app.page.waitForFunction(
    () =>
      document.querySelector('#stock-scene .number-step-title')?.textContent?.includes('сатып алу бағасы') && document.querySelector('#stock-scene .numpad-ok'),
  );
  await numpad('1300');
  await waitText('Барлығы: 2 позиция · 5 480 ₸');
  await shot('purchase-panel.png');

  srv.failNext('POST /pos-terminal/purchases', { kind: 'commitThenDrop' });
  await pressUntilDone('Қабылдауды өткізу', 'Кіріс өткізілді: 2 позиция, 5 480 ₸', 'purchase-result-unknown.png');
  await shot('purchase-posted.png');
  expect(office.purchases.size).toBe(1);
  expect(srv.requestsTo('POST /pos-terminal/purchases').length).toBeGreaterThanOrEqual(2);
  expect(office.onHand('milk', 'p1')).toBe(6);
});

it('makes a new item from the purchase tab and takes it straight into the purchase', { timeout: 180_000 }, async () => {
  await mount('purchase');
  await app.page.waitForSelector('#stock-scene .purchase-panel');
  await clickButton('Тауар');
  await app.page.waitForSelector('#stock-scene .modal [name="name"]');
  await app.page.evaluate(
    (values: Record<string, string>) => {
      const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
      for (const [name, value] of Object.entries(values)) {
        const input = document.querySelector<HTMLInputElement>(`#stock-scene .modal [name="${name}"]`)!;
        setter.call(input, value);
        input.dispatchEvent(new Event('input', { bubbles: true }));
      }
    },
    { name: 'Айран 0,5 л', 'price-retail': '400', cost: '300' },
  );
  await shot('purchase-new-item.png');
  await app.page.click('#stock-scene [data-action="item-new-save"]');
  await app.page.waitForFunction(() => document.querySelector('#stock-scene .number-step-title')?.textContent === 'Айран 0,5 л · саны');
  await numpad('3');
  await app.page.waitForFunction(
    () =>
      document.querySelector('#stock-scene .number-step-title')?.textContent?.includes('сатып алу бағасы') && document.querySelector('#stock-scene .numpad-ok'),
  );
  // The price page proposes the cost typed into the new item.
  await numpad('');
  await waitText('Барлығы: 1 позиция · 900 ₸');
  await shot('purchase-new-item-listed.png');
  expect(srv.requestsTo('POST /pos-terminal/items')).toHaveLength(1);
  const added = await app.page.evaluate(() => (window as unknown as { __stockAdded: Array<{ name: string; tags?: string[] }> }).__stockAdded);
  expect(added.map((i) => [i.name, i.tags])).toEqual([['Айран 0,5 л', []]]);
});

it('sends a transfer once after a lost answer and receives an incoming one', { timeout: 180_000 }, async () => {
  office.setStock('milk', 'p1', 1);
  office.createTransfer({
    uuid: 'from-warehouse',
    cashierId: 'c1',
    fromPointId: 'p2',
    toPointId: 'p1',
    lines: [{ itemId: 'flour', quantity: 25 }],
    post: true,
  });
  await mount('transfers');
  await waitText('Жаңа ауыстыру');
  await waitText('Жолдағы тауар');
  await scan('4870000000017');
  await scan('4870000000017');
  await scan('4870000000024');
  await waitText('«Қайдан» нүктесінде: 1 шт');
  await waitText('позицияның қалдығы жетпейді');
  await shot('transfers-panel.png');

  srv.failNext('POST /pos-terminal/transfers', { kind: 'commitThenDrop' });
  await pressUntilDone('Жөнелту', 'ауыстыру жөнелтілді', 'transfers-result-unknown.png');
  expect(office.transfers.filter((x) => x.uuid !== 'from-warehouse')).toHaveLength(1);
  expect(office.onHand('milk', 'p1')).toBe(-1);
  await waitText('Жөнелтілді, жолда');

  await app.page.click('#stock-scene [data-doc]');
  await waitText('Әр тауардың қанша келгенін тексеріңіз');
  await shot('transfers-receive.png');
  await clickButton('Қабылдау');
  await waitText('ауыстыру қабылданды');
  // One kilo left for the warehouse before the 25 arrived.
  expect(office.onHand('flour', 'p1')).toBe(24);
});
