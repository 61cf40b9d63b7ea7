// A register killed with items made offline, started again on the same data folder each time:
// killed right after the new item was queued, and killed again while it waited for the answer to
// a creation the back office had already made. The invariant: each item made on the register
// exists once on the back office, and the held cart and the sale that named it name that item.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { launchApp, type App } from './harness';
import type { OfflineItemsScene } from './offlineItemsScene';
import { buildScene, mountScene, type Scene } from './scene';
import { startFakeServer, type FakeBackOffice, type FakeDevice, type Json } from '../fakeServer/server';
import type { NewItem } from '../../catalogue/offline/itemRecords';

const AIRAN: NewItem = { name: 'Айран', barcodes: ['4870000000024'], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 400 }] };

let server: FakeBackOffice;
let device: FakeDevice;
let scene: Scene;
let dataDir: string;
let app: App | undefined;

async function start(): Promise<App> {
  app = await launchApp({ dataDir });
  await mountScene(app.page, scene);
  await app.page.waitForFunction(() => typeof (window as { __offlineItems?: unknown }).__offlineItems === 'object');
  return app;
}

async function killHard(): Promise<void> {
  const running = app!;
  app = undefined;
  running.proc.kill('SIGKILL');
  await running.exited;
  await running.browser.disconnect().catch(() => undefined);
}

function call<K extends keyof OfflineItemsScene>(a: App, name: K, ...args: Parameters<OfflineItemsScene[K]>) {
  return a.page.evaluate(
    (n, x) => (window as unknown as { __offlineItems: Record<string, (...y: unknown[]) => unknown> }).__offlineItems[n](...x),
    name,
    args as unknown[],
  ) as Promise<Awaited<ReturnType<OfflineItemsScene[K]>>>;
}

/** The back office's side: the item made under this local id exists once, and nothing else holds its barcodes. */
function createdOnce(localId: string): string {
  const made = [...(server.records.get('items')?.entries() ?? [])].filter(([id]) => id === localId).map(([, item]) => item);
  expect(made).toHaveLength(1);
  const codes = new Set(made[0].barcodes as string[]);
  const holders = server.catalog.items.filter((i: Json) => (i.barcodes as string[] | undefined)?.some((c) => codes.has(c)));
  expect(holders.map((i) => i._id)).toEqual([made[0]._id]);
  return String(made[0]._id);
}

beforeAll(async () => {
  [scene, server] = await Promise.all([buildScene('offlineItemsScene.ts'), startFakeServer()]);
  device = server.linkDevice('Касса 1');
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-offline-items-'));
});

afterAll(async () => {
  await app?.close();
  await server?.stop();
  rmSync(dataDir, { recursive: true, force: true });
});

describe('a register killed with an item made offline', () => {
  it('creates the item once across two kills and the records that sold it follow it', { timeout: 180_000 }, async () => {
    await server.stop();
    let a = await start();
    const localId = await call(a, 'createOffline', server.base, device.token, AIRAN);
    expect(localId).toMatch(/^local-[0-9a-f-]{36}$/);
    await killHard();

    // Back office still down: the queue came through the kill as it was.
    a = await start();
    expect(await call(a, 'state', server.base, device.token)).toEqual({
      drafts: [{ uuid: localId, status: 'pending', serverId: null, sealedToken: true }],
      kept: null,
      held: [localId],
      receipts: [{ status: 'pending', ids: [localId] }],
    });

    // Back office up; the creation is made but its answer never finishes: killed while waiting.
    await server.start();
    server.failNext('POST /pos-terminal/items', { kind: 'stalledBody' });
    void call(a, 'syncPass', server.base, device.token).catch(() => undefined);
    await expect.poll(() => server.records.get('items')?.size ?? 0, { timeout: 60_000 }).toBe(1);
    await killHard();

    a = await start();
    expect((await call(a, 'state', server.base, device.token)).drafts[0].status).toBe('pending');
    await call(a, 'syncPass', server.base, device.token);
    const serverId = createdOnce(localId);
    expect(server.requestsTo('POST /pos-terminal/items').map((q) => (q.body as Json).clientUuid)).toEqual([localId, localId]);
    expect(await call(a, 'state', server.base, device.token)).toEqual({
      drafts: [{ uuid: localId, status: 'synced', serverId, sealedToken: false }],
      kept: { [localId]: serverId },
      held: [serverId],
      receipts: [{ status: 'synced', ids: [serverId] }],
    });
    const [sale] = [...server.records.get('sales')!.values()];
    expect((sale.items as Json[]).map((i) => i.itemId)).toEqual([serverId]);
  });
});
