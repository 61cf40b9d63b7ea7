// The item dialogs in the real window over the shell's HTTP bridge: an edit whose placeholder
// name takes the server's suggestion, a new item in sale mode created once although the answer
// to its create was lost, a barcode the catalogue has, and a free-price line. Screenshots go to the test output folder.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { startFakeServer, type FakeBackOffice } from '../fakeServer/server';
import { launchApp, type App } from './harness';
import type { ItemsScene } from './itemsScene';
import { buildScene, mountScene, projectFontConfig } from './scene';

const OUTPUT = resolve(__dirname, '../../../test-output');

let app: App;
let office: FakeBackOffice;

beforeAll(async () => {
  let scene;
  [scene, app, office] = await Promise.all([
    buildScene('itemsScene.tsx'),
    launchApp({ env: { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' } }),
    startFakeServer(),
  ]);
  await mountScene(app.page, scene);
  await app.page.waitForFunction(() => typeof (window as { __items?: unknown }).__items === 'object');
  await app.page.setViewport({ width: 1280, height: 800 }).catch(() => {});
});
afterAll(async () => {
  await app?.close();
  await office?.stop();
});

const call = <K extends keyof ItemsScene>(name: K, ...args: Parameters<ItemsScene[K]>) =>
  app.page.evaluate(
    (n, a) => (window as unknown as { __items: Record<string, (...x: unknown[]) => unknown> }).__items[n](...a),
    name,
    args as unknown[],
  ) as Promise<Awaited<ReturnType<ItemsScene[K]>>>;

async function screenshot(name: string): Promise<void> {
  mkdirSync(OUTPUT, { recursive: true });
  await app.page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
  await app.page.screenshot({ path: resolve(OUTPUT, `${name}.png`) as `${string}.png` });
}

/** Waits until the dialogs have handed on `n` results and answers the last. */
async function result(n: number): Promise<Record<string, unknown>> {
  await app.page.waitForFunction((want: number) => (window as unknown as { __items: ItemsScene }).__items.results().length >= want, { polling: 'mutation' }, n);
  const all = (await call('results')) as Array<Record<string, unknown>>;
  return all[n - 1];
}

/** Replaces a field's text the way a cashier does: select all, type. */
async function retype(selector: string, text: string): Promise<void> {
  await app.page.click(selector, { clickCount: 3 });
  await app.page.keyboard.press('Backspace');
  await app.page.type(selector, text);
}

const placeholder = {
  _id: 'i-milk',
  name: 'Товар 5',
  barcodes: ['4870200000013'],
  unit: 'шт',
  sellPrice: [{ tierCode: 'retail', value: 450 }],
  purchasePrice: 380,
  minStock: 4,
};

it('edits, creates and adds free-price items through the item dialogs', { timeout: 120_000 }, async () => {
  const device = office.linkDevice('Касса 1');
  office.putItem(placeholder);
  office.itemRoutes.suggestions.set('4870200000013', ['Молоко 2,5% 1 л', 'Молоко 3,2% 1 л']);
  await call('start', office.base, device.token, [{ ...placeholder, tags: [] }]);
  const { page } = app;

  // An edit: the placeholder name gives way to the server's first suggestion; a wholesale price is added.
  await call('openEdit', 'i-milk', 'Товар 5');
  await page.waitForFunction(() => document.querySelector<HTMLInputElement>('.item-edit [name="name"]')?.value === 'Молоко 2,5% 1 л', { polling: 'mutation' });
  await page.type('.item-edit [name="price-opt"]', '420');
  await page.waitForFunction(() => document.querySelector('.item-edit .item-markup')?.textContent === 'Наценка: 18,4 %', { polling: 'mutation' });
  await screenshot('item-edit-dialog');
  await page.click('.item-edit [data-action="item-save"]');
  expect(await result(1)).toMatchObject({ _id: 'i-milk', name: 'Молоко 2,5% 1 л' });
  expect(office.catalog.items.find((i) => i._id === 'i-milk')).toMatchObject({
    name: 'Молоко 2,5% 1 л',
    sellPrice: [
      { tierCode: 'retail', value: 450 },
      { tierCode: 'opt', value: 420 },
    ],
    minStock: 4,
  });
  const put = office.requestsTo('PUT /pos-terminal/items/:id').pop()!.body as Record<string, unknown>;
  expect(Object.keys(put).sort()).toEqual(['cashierId', 'name', 'sellPrice']);

  // A new item for an unknown scan: the create's answer is lost after the server took it, so the
  // item is kept on the register under its local id; sent again with that id, it is still one item.
  office.failNext('POST /pos-terminal/items', { kind: 'commitThenDrop' });
  await call('openNew', { barcode: '4870300000019' });
  await page.waitForSelector('.item-new [name="name"]');
  await page.type('.item-new [name="name"]', 'Кефир 1 л');
  await page.type('.item-new [name="price-retail"]', '520');
  await screenshot('item-new-dialog');
  await page.click('.item-new [data-action="item-new-save"]');
  const created = await result(2);
  expect(created).toMatchObject({ name: 'Кефир 1 л', barcodes: ['4870300000019'] });
  // The shell's network stack may send the lost request again by itself (a kept-alive connection
  // closed before its answer); otherwise the item waits on the register under its local id.
  const posts = office.requestsTo('POST /pos-terminal/items').map((r) => (r.body as { clientUuid: string }).clientUuid);
  let serverId = String(created._id);
  if (serverId.startsWith('local-')) {
    expect(created.queued).toBe(true);
    expect((await call('queued')).newItems.map((q) => q.localId)).toEqual([serverId]);
    serverId = await call('replay', serverId);
  }
  expect(new Set(office.requestsTo('POST /pos-terminal/items').map((r) => (r.body as { clientUuid: string }).clientUuid)).size).toBe(1);
  expect(posts.length).toBeGreaterThanOrEqual(1);
  expect(office.accepted.filter((a) => a.kind === 'items')).toEqual([{ kind: 'items', id: posts[0] }]);
  expect(office.catalog.items.filter((i) => i.name === 'Кефир 1 л').map((i) => i._id)).toEqual([serverId]);

  // A barcode the catalogue has is refused before anything is sent.
  await call('openNew', {});
  await page.waitForSelector('.item-new [data-barcodes-input]');
  await page.type('.item-new [data-barcodes-input]', '4870200000013');
  await page.keyboard.press('Enter');
  await page.waitForFunction(() => document.querySelector('.item-new .item-error')?.textContent === 'Штрихкод 4870200000013 уже есть: «Товар 5»', {
    polling: 'mutation',
  });
  await screenshot('item-new-taken');
  await page.click('.item-new [data-action="item-new-close"]');

  // A free-price line.
  await call('openUniversal');
  await page.waitForSelector('.universal-dialog [name="price"]');
  await retype('.universal-dialog [name="name"]', 'Пакет');
  await page.keyboard.press('Enter');
  await page.keyboard.type('35');
  await page.keyboard.press('Enter');
  await retype('.universal-dialog [name="qty"]', '2');
  await screenshot('universal-item-dialog');
  await page.keyboard.press('Enter');
  expect(await result(3)).toEqual({ name: 'Пакет', price: 35, qty: 2 });
});

it('on a narrow window the free-price dialog takes its name from the compact keyboard and the rest from the numpad', { timeout: 120_000 }, async () => {
  const { page } = app;
  await page.setViewport({ width: 700, height: 800 });
  try {
    const before = ((await call('results')) as unknown[]).length;
    await call('openUniversal');
    await page.waitForSelector('.universal-dialog .numpad');
    const press = (selector: string, label: string) =>
      page.evaluate(
        (sel: string, want: string) => {
          const el = [...document.querySelectorAll<HTMLElement>(sel)].find((k) => k.textContent === want || k.getAttribute('aria-label') === want);
          if (!el) throw new Error(`no key ${want}`);
          el.click();
        },
        selector,
        label,
      );
    for (const d of '35') await press('.universal-dialog .numpad-key', d);
    await page.click('.universal-dialog [name="name"]');
    await page.waitForSelector('.universal-dialog .vkb-inline');
    for (const c of 'пакет') await press('.universal-dialog .vkb-inline .vkb-key', c);
    await screenshot('universal-item-dialog-narrow');
    await press('.universal-dialog .vkb-inline .vkb-key', 'Цена →');
    await page.waitForSelector('.universal-dialog .numpad');
    await page.click('.universal-dialog .numpad-ok');
    expect(await result(before + 1)).toEqual({ name: 'пакет', price: 35, qty: 1 });
  } finally {
    await page.setViewport({ width: 1280, height: 800 }).catch(() => {});
  }
});
