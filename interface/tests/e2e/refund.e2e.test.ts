// A sale refunded in cash in the real window: the drawer pulse and the refund slip reach the
// loopback printer, and the refund reaches the fake back office once although the answer to its
// first send was lost. The sale screen is not part of it: the dialog is mounted by its scene.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, expect, it } from 'vitest';
import { drawerKickBytes } from '../../peripherals/raster';
import { formatMoney } from '../../foundation/values/formatting';
import { decodeJob } from '../printer/escpos';
import { fixedSale } from '../printer/fixtures';
import { startPrinterSink, type PrinterSink } from '../printer/sink';
import { startFakeServer, type FakeBackOffice } from '../fakeServer/server';
import { launchApp, type App } from './harness';
import type { RefundScene } from './refundScene';
import { buildScene, mountScene, projectFontConfig } from './scene';

const OUTPUT = resolve(__dirname, '../../../test-output');

let app: App;
let office: FakeBackOffice;
let sink: PrinterSink;

beforeAll(async () => {
  let scene;
  [scene, app, office, sink] = await Promise.all([
    buildScene('refundScene.tsx'),
    launchApp({ env: { FONTCONFIG_FILE: projectFontConfig(), TZ: 'UTC' } }),
    startFakeServer(),
    startPrinterSink(0),
  ]);
  await mountScene(app.page, scene);
  await app.page.waitForFunction(() => typeof (window as { __refund?: unknown }).__refund === 'object');
});
afterAll(async () => {
  await app?.close();
  await office?.stop();
  await sink?.close();
});

const call = <K extends keyof RefundScene>(name: K, ...args: Parameters<RefundScene[K]>) =>
  app.page.evaluate(
    (n, a) => (window as unknown as { __refund: Record<string, (...x: unknown[]) => unknown> }).__refund[n](...a),
    name,
    args as unknown[],
  ) as Promise<Awaited<ReturnType<RefundScene[K]>>>;

const clickText = (text: string) =>
  app.page.evaluate((want: string) => {
    const el = [...document.querySelectorAll<HTMLButtonElement>('#refund-scene button')].find((b) => b.textContent?.trim() === want);
    if (!el) throw new Error(`no button reading ${want}`);
    el.click();
  }, text);

it('refunds a sale in cash: drawer pulse and slip printed, sent once after a lost answer', { timeout: 120_000 }, async () => {
  const device = office.linkDevice('Касса 1');
  await call('start', office.base, device.token, sink.port);
  const { page } = app;
  await page.setViewport({ width: 1280, height: 800 }).catch(() => {});
  await page.waitForSelector('#refund-scene .refund-dialog');
  await clickText('Бүкіл чек');
  mkdirSync(OUTPUT, { recursive: true });
  await page.screenshot({ path: resolve(OUTPUT, 'refund-dialog.png') as `${string}.png` });
  await clickText('Қайтаруды рәсімдеу');

  const after = await call('afterConfirm');
  expect(after.printed).toEqual([true]);
  expect(after.syncRequests).toBe(1);
  expect(after.toasts).toEqual([`ok: Қайтару рәсімделді: ${formatMoney(fixedSale(3).total)}`]);
  expect(await page.$('#refund-scene .refund-dialog')).toBeNull();

  const [pulse, slip] = await sink.waitForJobs(2);
  expect([...pulse.bytes]).toEqual([...drawerKickBytes()]);
  const job = decodeJob(slip.bytes);
  expect(job.width).toBe(576);
  expect(job.height).toBeGreaterThan(200);
  expect(job.between).toEqual([]);

  office.failNext('POST /pos-terminal/refunds', { kind: 'commitThenDrop' });
  // The lost answer is sent again either by the shell's network stack on the same pass (a kept-alive
  // connection closed before its answer) or by the next pass; the server must see it once.
  let statuses = await call('sync');
  if (statuses[0]?.endsWith(':pending')) statuses = await call('sync');
  expect(statuses).toEqual([`1:cash:${fixedSale(3).total}:synced`]);
  const posts = office.requests.filter((r) => r.method === 'POST' && r.path === '/pos-terminal/refunds');
  expect(posts).toHaveLength(2);
  expect(office.accepted.filter((a) => a.kind === 'refunds')).toHaveLength(1);
  expect(office.accepted.filter((a) => a.kind === 'sales')).toHaveLength(1);
});
