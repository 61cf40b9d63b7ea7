// @vitest-environment happy-dom
// The root's queue: a sale left from the last run goes out as soon as the register has its link
// and its shop, and the badge count comes from the store.
import { cleanup, render, waitFor } from '@testing-library/preact';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it } from 'vitest';
import { installFakeShell } from '../tests/fakeShell/fakeShell';
import type { FakeShell } from '../tests/fakeShell/fakeShell';
import { startFakeServer } from '../tests/fakeServer/server';
import type { FakeBackOffice } from '../tests/fakeServer/server';
import { fakeVaultCommands, fixedVaultKey } from '../tests/fakeServer/vaultCommands';
import { openLocalStore, resetLocalStoreForTests } from '../foundation/store';
import { ToastProvider } from '../foundation/ui/Toasts';
import { saveDeviceLink } from '../server/link/deviceLink';
import { forgetVault } from '../server/link/vault';
import { AppRoot } from './AppRoot';
import { PosScreen } from '../sale/screen/PosScreen';

let shell: FakeShell;
let server: FakeBackOffice;

beforeAll(async () => {
  server = await startFakeServer();
});
afterAll(() => server.stop());
beforeEach(() => {
  forgetVault();
  resetLocalStoreForTests();
  shell = installFakeShell({
    commands: { ...fakeVaultCommands(fixedVaultKey('root-sync')), 'plugin:window|is_fullscreen': () => true, 'plugin:window|set_fullscreen': () => null },
  });
});
afterEach(() => {
  cleanup();
  shell.dispose();
});

const leftSale = (uuid: string, receiptNo: number) =>
  ({
    uuid,
    receiptNo,
    createdAt: new Date(Date.UTC(2026, 2, 1, 9, 0, receiptNo)).toISOString(),
    status: 'pending',
    cashierId: 'c1',
    cashierName: 'А',
    priceTierCode: 'retail',
    lines: [{ key: 'l', name: 'Нан', unit: 'шт', price: 100, qty: 1, addedAt: 0 }],
    payments: [{ method: 'cash', amount: 100 }],
    total: 100,
    change: 0,
  }) as never;

async function linkedStore() {
  const device = server.linkDevice('Касса 1');
  const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a), scope: { shopId: 'shop-1' } });
  await saveDeviceLink(store, { serverUrl: server.base, deviceToken: device.token });
  await store.setKV('bootstrap', { device: { _id: device.id }, shop: { _id: 'shop-1', name: 'Дүкен', priceTiers: [] } });
  return store;
}

const mount = () =>
  render(
    <ToastProvider>
      <AppRoot SaleScreen={PosScreen} serverBase={server.base} listenCloseRequested={() => () => undefined} />
    </ToastProvider>,
  );

it('a pending sale of the last run reaches the server at start and is marked synced with its id', async () => {
  const store = await linkedStore();
  await store.putReceipt(leftSale('r-left', 7));
  mount();
  await waitFor(() => expect(server.records.get('sales')?.has('r-left')).toBe(true), { timeout: 5000 });
  const order = server.records.get('sales')!.get('r-left') as { _id: string };
  await waitFor(async () => expect((await store.listReceipts())[0]).toMatchObject({ status: 'synced', serverId: order._id }));
  await waitFor(async () => expect((await store.queueStats()).total).toBe(0));
});

it('a sale the server answers 409 for ever is rejected with its message, and the ten sales behind it still go', async () => {
  const store = await linkedStore();
  const uuids = Array.from({ length: 11 }, (_, n) => `r-409-${n}`);
  for (const [n, uuid] of uuids.entries()) await store.putReceipt(leftSale(uuid, 100 + n));
  server.refuseRecord('POST /pos-terminal/sales', uuids[0], { kind: 'elsewhere' });
  try {
    mount();
    await waitFor(() => expect(uuids.filter((u) => server.records.get('sales')?.has(u))).toEqual(uuids.slice(1)), { timeout: 5000 });
    await waitFor(async () => {
      const refused = ((await store.listReceipts()) as Array<{ uuid: string; status?: string; error?: string }>).find((r) => r.uuid === uuids[0]);
      expect(refused).toMatchObject({ status: 'error', error: 'signed in elsewhere' });
    });
    await waitFor(async () => expect(await store.queueStats()).toMatchObject({ total: 1, errors: 1 }));
  } finally {
    server.clearFaults();
  }
});
