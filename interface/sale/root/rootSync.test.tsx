// @vitest-environment happy-dom
// The root's queue: a sale left from the last run goes out as soon as the register has its link
// and its shop, and the badge count comes from the store.
import { cleanup, render, waitFor } from '@testing-library/preact';
import { afterAll, afterEach, beforeAll, beforeEach, expect, it } from 'vitest';
import { installFakeShell } from '../../tests/fakeShell/fakeShell';
import type { FakeShell } from '../../tests/fakeShell/fakeShell';
import { startFakeServer } from '../../tests/fakeServer/server';
import type { FakeBackOffice } from '../../tests/fakeServer/server';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { openLocalStore, resetLocalStoreForTests } from '../../foundation/store';
import { ToastProvider } from '../../foundation/ui/Toasts';
import { saveDeviceLink } from '../../server/link/deviceLink';
import { forgetVault } from '../../server/link/vault';
import { AppRoot } from './AppRoot';
import { PosScreen } from '../screen/PosScreen';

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

it('a pending sale of the last run reaches the server at start and is marked synced with its id', async () => {
  const device = server.linkDevice('Касса 1');
  const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a), scope: { shopId: 'shop-1' } });
  await saveDeviceLink(store, { serverUrl: server.base, deviceToken: device.token });
  await store.setKV('bootstrap', { device: { _id: device.id }, shop: { _id: 'shop-1', name: 'Дүкен', priceTiers: [] } });
  await store.putReceipt({
    uuid: 'r-left', receiptNo: 7, createdAt: '2026-03-01T09:00:00.000Z', status: 'pending', cashierId: 'c1', cashierName: 'А',
    priceTierCode: 'retail', lines: [{ key: 'l', name: 'Нан', unit: 'шт', price: 100, qty: 1, addedAt: 0 }], payments: [{ method: 'cash', amount: 100 }], total: 100, change: 0,
  } as never);
  render(
    <ToastProvider>
      <AppRoot SaleScreen={PosScreen} serverBase={server.base} listenCloseRequested={() => () => undefined} />
    </ToastProvider>,
  );
  await waitFor(() => expect(server.records.get('sales')?.has('r-left')).toBe(true), { timeout: 5000 });
  const order = server.records.get('sales')!.get('r-left') as { _id: string };
  await waitFor(async () => expect((await store.listReceipts())[0]).toMatchObject({ status: 'synced', serverId: order._id }));
  await waitFor(async () => expect((await store.queueStats()).total).toBe(0));
});
