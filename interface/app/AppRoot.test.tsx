// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen, waitFor } from '@testing-library/preact';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeShell } from '../tests/fakeShell/fakeShell';
import type { FakeShell } from '../tests/fakeShell/fakeShell';
import { startFakeServer } from '../tests/fakeServer/server';
import type { FakeBackOffice } from '../tests/fakeServer/server';
import { fakeVaultCommands, fixedVaultKey } from '../tests/fakeServer/vaultCommands';
import { kk } from '../foundation/i18n';
import { resetLocalStoreForTests } from '../foundation/store';
import { ToastProvider } from '../foundation/ui/Toasts';
import { saveDeviceLink } from '../server/link/deviceLink';
import { forgetVault, unseal } from '../server/link/vault';
import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { getLocalStore, openLocalStore } from '../foundation/store';
import type { LocalSettings } from '../foundation/values/settings';
import { AppRoot } from './AppRoot';
import { pageClientInfo, Reporter } from '../server/reports/reporter';
import { PosScreen } from '../sale/screen/PosScreen';
import type { SaleScreenProps } from '../sale/posSession';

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
    commands: { ...fakeVaultCommands(fixedVaultKey('root')), 'plugin:window|is_fullscreen': () => true, 'plugin:window|set_fullscreen': () => null },
  });
});
afterEach(() => {
  cleanup();
  shell.dispose();
  vi.restoreAllMocks();
});

/** The sale screen with the sale screen's way to unlink the register. */
function SaleWithUnlink(props: SaleScreenProps) {
  return (
    <>
      <PosScreen {...props} />
      <button type="button" data-action="unlink" onClick={() => void props.onUnlink()}>
        unlink
      </button>
    </>
  );
}

let closeHandler: (() => Promise<boolean>) | null = null;
const REVOKED_TEST_MS = 15_000;
const mount = (base = server.base) =>
  render(
    <ToastProvider>
      <AppRoot
        SaleScreen={SaleWithUnlink}
        serverBase={base}
        listenCloseRequested={(h) => {
          closeHandler = h;
          return () => undefined;
        }}
      />
    </ToastProvider>,
  );

describe('start-up and routing', () => {
  it('a fresh register shows device set-up', async () => {
    mount();
    await waitFor(() => expect(screen.getByText('Orvanta Касса')).toBeTruthy());
    expect(screen.getByText(kk.linkByQr)).toBeTruthy();
    expect(screen.getByText(kk.linkByPassword)).toBeTruthy();
  });

  it.each([
    ['the store cannot be opened', 'plugin:sql|load', 'unable to open database file'],
    ['a statement fails', 'plugin:sql|select', 'database disk image is malformed'],
  ])('%s: the bridge message and a retry, never an endless loading screen', async (_name, command, message) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    shell.commands.set(command, () => {
      throw new Error(message);
    });
    mount();
    await waitFor(() => expect(screen.getByText(message)).toBeTruthy());
    expect(screen.getByText(kk.retry)).toBeTruthy();
  });

  it('a linked register without a cached bootstrap and without a server shows the no-server notice', async () => {
    const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
    await saveDeviceLink(store, { serverUrl: 'http://127.0.0.1:9/api', deviceToken: 'tok' });
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    mount();
    await waitFor(() => expect(screen.getByText(kk.noServerTitle)).toBeTruthy());
  });

  it('a start without connection but with a cached bootstrap goes straight to log-in', async () => {
    const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
    await saveDeviceLink(store, { serverUrl: 'http://127.0.0.1:9/api', deviceToken: 'tok' });
    await store.setKV('bootstrap', { device: { _id: 'd1' }, shop: { _id: 's1', name: 'Дүкен', priceTiers: [] } });
    await store.setKV('cashierList', [{ id: 'c1', name: 'Айгүл' }]);
    mount();
    await waitFor(() => expect(screen.getByText(kk.loginWho)).toBeTruthy());
    expect(screen.getByText('Айгүл')).toBeTruthy();
  });

  it(
    'a revoked link met by the QR log-in poll returns the register to set-up',
    async () => {
      const device = server.linkDevice('Касса 1');
      const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
      await saveDeviceLink(store, { serverUrl: server.base, deviceToken: device.token });
      mount();
      // Start-up and the first poll are real calls on a loaded machine: each wait is for the screen
      // to show, bounded only by the test's own limit, not by a guess of how long a call takes.
      const shown = (text: string) => waitFor(() => expect(screen.getByText(text)).toBeTruthy(), { timeout: REVOKED_TEST_MS });
      await shown(kk.loginWho);
      server.failNext('POST /pos-terminal/qr/poll', { kind: 'revoked' }, 1000);
      await shown(kk.revoked);
      expect(screen.getByText(kk.linkByPassword)).toBeTruthy();
    },
    REVOKED_TEST_MS,
  );

  it('stored settings with full screen off take the window out of full screen', async () => {
    const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
    await store.setKV('settings', { fullscreen: false, lang: 'ru' } as LocalSettings);
    mount();
    await waitFor(() => expect(shell.calls.some((c) => c.name === 'plugin:window|set_fullscreen')).toBe(true));
    expect(shell.calls.find((c) => c.name === 'plugin:window|set_fullscreen')!.args).toEqual({ label: 'main', value: false });
  });

  it('closing the window with two held carts warns and keeps it open; none lets it close', async () => {
    const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
    mount();
    await waitFor(() => expect(screen.getByText('Orvanta Касса')).toBeTruthy());
    expect(await closeHandler!()).toBe(true);
    await store.putHeld({ id: 'h1', createdAt: '2026-01-01T00:00:00.000Z' });
    await store.putHeld({ id: 'h2', createdAt: '2026-01-01T00:01:00.000Z' });
    expect(await closeHandler!()).toBe(false);
    await waitFor(() => expect(screen.getByText(kk.heldWarnTitle)).toBeTruthy());
    expect(screen.getByText(kk.heldWarnClose.replace('{n}', '2'))).toBeTruthy();
    fireEvent.click(screen.getByText(kk.stay));
    await waitFor(() => expect(screen.queryByText(kk.heldWarnTitle)).toBeNull());
  });
});

describe('sealing at start-up', () => {
  it('a terminal whose secrets cannot be sealed is written without them, the others sealed, and nothing plain stays in the file', async () => {
    const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
    await store.setKV('terminals', [
      { id: 'k1', kind: 'kaspi', token: 'kaspi-tok-123', refreshToken: 'kaspi-ref-456' },
      { id: 'k2', kind: 'kaspi', name: 'Екінші', token: 'kaspi-tok-789' },
    ] as never);
    // The vault refuses the second terminal's secrets only.
    const protect = shell.commands.get('vault_protect')!;
    shell.commands.set('vault_protect', (args) => {
      if (String(args.data).includes('kaspi-tok-789')) throw new Error('CryptProtectData failed: 5');
      return protect(args);
    });
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    mount();
    await waitFor(() => expect(screen.getByText('Orvanta Касса')).toBeTruthy());
    await waitFor(async () =>
      expect(await store.getKV('terminals')).toMatchObject([
        { id: 'k1', secrets: { sealed: expect.any(String) } },
        { id: 'k2', name: 'Екінші' },
      ]),
    );
    const [k1, k2] = (await store.getKV('terminals'))!;
    expect(await unseal(k1.secrets as never)).toEqual({ token: 'kaspi-tok-123', refreshToken: 'kaspi-ref-456' });
    expect(k2).toEqual({ id: 'k2', kind: 'kaspi', name: 'Екінші' });
    await waitFor(() => {
      const files = readdirSync(shell.dataDir).filter((f) => f.startsWith('zoziz.db'));
      for (const f of files) expect(readFileSync(join(shell.dataDir, f)).toString('latin1')).not.toMatch(/kaspi-(tok|ref)/);
    });
  });
});

describe('the first bootstrap and leaving a shop', () => {
  it('no no-server notice while the first bootstrap is still on its way', async () => {
    const device = server.linkDevice('Касса 1');
    const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
    await saveDeviceLink(store, { serverUrl: server.base, deviceToken: device.token });
    server.failNext('GET /pos-terminal/bootstrap', { kind: 'slowBody', delayMs: 400 });
    let noticeSeen = false;
    const watch = new MutationObserver(() => (noticeSeen ||= document.body.textContent?.includes(kk.noServerTitle) ?? false));
    watch.observe(document.body, { childList: true, subtree: true, characterData: true });
    mount();
    await waitFor(() => expect(screen.getByText(kk.loginWho)).toBeTruthy(), { timeout: 5000 });
    watch.disconnect();
    expect(noticeSeen).toBe(false);
  });

  it("every bootstrap, not only the first, keeps the server's id of the register in the link", async () => {
    const shop = await startFakeServer({ cashiers: [{ id: 'c1', name: 'Айгүл', pin: '1234' }] });
    try {
      const device = shop.linkDevice('Касса 1');
      const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
      await saveDeviceLink(store, { serverUrl: shop.base, deviceToken: device.token });
      mount(shop.base);
      await waitFor(async () => expect((await store.getKV('device'))?.deviceId).toBe(device.id), { timeout: 5000 });
      // The back office renumbers the register; the refresh a log-in starts brings the new id.
      device.id = 'dev-renumbered';
      fireEvent.click(await screen.findByText('Айгүл', {}, { timeout: 5000 }));
      for (const d of '1234') fireEvent.click(screen.getByRole('button', { name: d }));
      fireEvent.click(document.querySelector('.pin-pad .numpad-ok')!);
      await waitFor(async () => expect((await store.getKV('device'))?.deviceId).toBe('dev-renumbered'), { timeout: 5000 });
    } finally {
      await shop.stop();
    }
  }, 20_000);

  it('link A, log in, unlink, link B: B holds nothing of A', async () => {
    const a = await startFakeServer({ shop: { _id: 'shop-a', name: 'A дүкені' }, cashiers: [{ id: 'c1', name: 'Айгүл', pin: '1234' }] });
    const b = await startFakeServer({ shop: { _id: 'shop-b', name: 'B дүкені' }, cashiers: [{ id: 'c9', name: 'Бота', pin: '1111' }] });
    try {
      const store = await openLocalStore({ call: (n, a2) => shell.invoke(n, a2) });
      await saveDeviceLink(store, { serverUrl: a.base, deviceToken: a.linkDevice('Касса A').token });
      mount(a.base);
      fireEvent.click(await screen.findByText('Айгүл', {}, { timeout: 5000 }));
      for (const d of '1234') fireEvent.click(screen.getByRole('button', { name: d }));
      fireEvent.click(document.querySelector('.pin-pad .numpad-ok')!);
      await waitFor(() => expect(document.querySelector('.zoziz [data-cashier="c1"]')).not.toBeNull(), { timeout: 5000 });
      fireEvent.click(document.querySelector('button[data-action="unlink"]')!);
      await waitFor(() => expect(screen.getByText(kk.linkByPassword)).toBeTruthy(), { timeout: 5000 });
      cleanup();

      await saveDeviceLink(store, { serverUrl: b.base, deviceToken: b.linkDevice('Касса B').token });
      mount(b.base);
      await screen.findByText('Бота', {}, { timeout: 5000 });
      const local = await getLocalStore();
      await waitFor(async () => expect(await local.getKV('bootstrap')).toMatchObject({ shop: { _id: 'shop-b' } }));
      expect(await local.listRecords('sessionEvents')).toEqual([]);
      expect([...a.devices.values()].filter((d) => d.revoked)).toHaveLength(1);
    } finally {
      await a.stop();
      await b.stop();
    }
  }, 20_000);
});

describe('screen reports', () => {
  it('a duplicate window and its lock wait, raised before there is a report target, reach the back office once there is one, the device token in the body', async () => {
    server.route('POST', '/zoziz-screens', () => ({ status: 200, body: { ok: true } }), { open: true });
    const device = server.linkDevice('Касса 1');
    const store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
    await saveDeviceLink(store, { serverUrl: server.base, deviceToken: device.token });
    await store.setKV('bootstrap', { device: { _id: device.id }, shop: { _id: 'shop-1', name: 'Дүкен', priceTiers: [] } });
    // Another window holds the page lock until the test lets it go.
    let letGo!: () => void;
    const otherWindow = new Promise<void>((resolve) => (letGo = resolve));
    Object.defineProperty(navigator, 'locks', {
      configurable: true,
      value: { request: (_n: string, _o: unknown, cb: () => Promise<void>) => otherWindow.then(cb) },
    });
    const reporter = new Reporter({ version: '0.4.36', location: () => window.location, clientInfo: () => pageClientInfo('0.4.36') });
    const reports = () => server.requestsTo('POST /zoziz-screens');
    try {
      render(
        <ToastProvider>
          <AppRoot
            SaleScreen={PosScreen}
            serverBase={server.base}
            listenCloseRequested={() => () => undefined}
            reportScreen={(kind, detail) => reporter.reportScreen(kind, detail)}
            onReportTarget={(target) => reporter.setTarget(target)}
          />
        </ToastProvider>,
      );
      await screen.findByText(kk.dupTab, {}, { timeout: 5000 });
      expect(reports()).toEqual([]);
      letGo();
      await waitFor(
        () =>
          expect(
            reports()
              .map((r) => (r.body as { kind: string }).kind)
              .sort(),
          ).toEqual(['dup_tab', 'lock_wait']),
        { timeout: 5000 },
      );
      for (const r of reports()) {
        expect(r.body).toMatchObject({ deviceToken: device.token, client: { platform: 'web', zozizVersion: '0.4.36' } });
        expect([r.headers['x-device-token'], r.headers['x-zoziz-version']]).toEqual([undefined, undefined]);
      }
      expect(Number((reports().find((r) => (r.body as { kind: string }).kind === 'lock_wait')!.body as { detail: string }).detail)).toBeGreaterThan(1_000);
    } finally {
      Reflect.deleteProperty(navigator, 'locks');
    }
  }, 15_000);
});
