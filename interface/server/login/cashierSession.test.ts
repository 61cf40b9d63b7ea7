import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { ApiError } from '../api/apiError';
import { installFakeShell } from '../../tests/fakeShell/fakeShell';
import type { FakeShell } from '../../tests/fakeShell/fakeShell';
import { startFakeServer } from '../../tests/fakeServer/server';
import type { FakeBackOffice, FakeDevice } from '../../tests/fakeServer/server';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { openLocalStore } from '../../foundation/store';
import type { ShopScopedStore } from '../../foundation/store';
import type { Translate } from '../../foundation/i18n';
import { cashierTokenFor, clearCashierTokens } from './cashierTokens';
import { CashierSession } from './cashierSession';
import type { LoginOutcome } from './cashierSession';
import { DeviceApi } from '../api/deviceApi';
import { legacyPinKey } from './pinKey';
import { lockMsAfter } from './pinLockout';
import { forgetVault } from '../link/vault';
import type { CashierRecord } from '../api/records';

// "Offline" is the transport refusing, as a cable pulled out would: the fake server itself keeps
// running. Stopping it would give its port back, and on a busy machine another process may take
// that port before the server listens again (a failed restart, or a stranger answering the
// "offline" calls).
let reachable = true;
const nodeFetch = (url: string, init: RequestInit) =>
  reachable ? globalThis.fetch(url, init) : Promise.reject(new TypeError('fetch failed: connection refused'));
const signedIn: LoginOutcome = { kind: 'signedIn' };
const unknownOffline: LoginOutcome = { kind: 'unknownOffline' };
const t: Translate = (key, params) => (params ? `${key} ${JSON.stringify(params)}` : key);

let server: FakeBackOffice;
let device: FakeDevice;
let shell: FakeShell;
let store: ShopScopedStore;

interface Harness {
  session: CashierSession;
  signedIn: () => CashierRecord | null;
  toasts: string[];
  syncs: number;
  online: boolean | null;
  clock: { mono: number };
  paying: boolean;
  parked: number;
}

function harness(): Harness {
  const h = { toasts: [] as string[], syncs: 0, online: null as boolean | null, clock: { mono: 1_000 }, paying: false, parked: 0 } as Harness;
  let current: CashierRecord | null = null;
  let n = 0;
  const api = new DeviceApi({ serverUrl: server.base, deviceToken: device.token }, nodeFetch, '0.4.36');
  h.signedIn = () => current;
  h.session = new CashierSession({
    store,
    api: () => api,
    t: () => t,
    clock: { now: () => h.clock.mono, wallNow: () => Date.now() },
    nowIso: () => new Date(Date.UTC(2026, 0, 1, 0, 0, n)).toISOString(),
    uuid: () => `ev-${++n}`,
    handleApiError: () => undefined,
    setOnline: (v) => (h.online = v),
    currentCashier: () => current,
    signIn: (c) => (current = c),
    signOut: () => (current = null),
    requestSync: () => h.syncs++,
    toast: (kind, text) => h.toasts.push(`${kind}:${text}`),
    parkOpenCart: async () => {
      if (h.paying) return false;
      h.parked++;
      return true;
    },
  });
  return h;
}

const events = async () => (await store.listRecords('sessionEvents')).map((e) => `${e.kind}:${e.cashierId}`);

beforeAll(async () => {
  server = await startFakeServer({
    cashiers: [
      { id: 'c1', name: 'Айгүл Серікова', pin: '1234' },
      { id: 'c2', name: 'Болат', pin: '5555', qrOnly: true },
      { id: 'boss', name: 'Ержан', pin: '9999', isOwner: true },
    ],
  });
  device = server.linkDevice('Касса 1');
});
afterAll(() => server.stop());
beforeEach(async () => {
  forgetVault();
  clearCashierTokens();
  server.activeOn.clear();
  shell = installFakeShell({ commands: fakeVaultCommands(fixedVaultKey('c')) });
  store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
});
afterEach(async () => {
  server.clearFaults();
  goOnline();
  shell.dispose();
});

async function goOffline() {
  reachable = false;
}

function goOnline() {
  reachable = true;
}

/** Log-out writes "close" and then asks for a sync in the background: this waits for that sync. */
async function closeSynced(h: Harness, syncs: number): Promise<void> {
  while (h.syncs < syncs) await new Promise((r) => setTimeout(r, 1));
}

/** A cashier who logged in once online (so the PIN is cached), then again with the server gone. */
async function loggedInOffline(): Promise<Harness> {
  const h = harness();
  await h.session.onPin('c1', '1234');
  h.session.logout();
  await goOffline();
  await h.session.onPin('c1', '1234');
  return h;
}

describe('PIN log-in online', () => {
  it('signs in, caches the PIN sealed, proves online and queues "open"', async () => {
    const h = harness();
    expect(await h.session.onPin('c1', '1234')).toEqual(signedIn);
    expect(h.signedIn()?.id).toBe('c1');
    expect(h.session.proof).toMatchObject({ cashierId: 'c1', auth: { mode: 'online' } });
    const token = h.session.proof!.auth.token!;
    expect(cashierTokenFor('c1')).toBe(token);
    expect(await events()).toEqual(['open:c1']);
    expect(h.syncs).toBe(1);
    const cache = (await store.getKV('cashiers'))!;
    expect(Object.keys(cache)).toEqual([expect.stringMatching(/^k2:[0-9a-f]{64}$/)]);
    const rows = (await shell.invoke('plugin:sql|select', { db: 'sqlite:zoziz.db', query: 'SELECT value FROM kv', values: [] })) as Array<{ value: string }>;
    expect(rows.map((r) => r.value).join()).not.toContain(token);
    expect(await store.getKV('cashierLastLogin')).toEqual({ c1: expect.any(String) });
  });

  it.each([
    { name: 'a wrong PIN', id: 'c1', pin: '0000', answer: { kind: 'wrongPin' } },
    { name: 'a QR-only shop', id: 'c2', pin: '5555', answer: { kind: 'qrOnly' } },
    { name: 'no register', id: 'c1', pin: '1234', fault: { kind: 'status', status: 403, body: { message: 'no' } }, answer: { kind: 'noPosAccess' } },
    {
      name: 'a server failure',
      id: 'c1',
      pin: '1234',
      fault: { kind: 'status', status: 500, body: { message: 'boom' } },
      answer: { kind: 'failed', message: 'boom' },
    },
  ] as const)('answers $answer.kind for $name', async ({ id, pin, fault, answer }) => {
    const h = harness();
    if (fault) server.failNext('POST /pos-terminal/login', fault as never);
    expect(await h.session.onPin(id, pin)).toEqual(answer);
    expect(h.signedIn()).toBeNull();
  });

  it('a cashier busy elsewhere is a conflict, and takeover signs in', async () => {
    server.signInElsewhere('c1', 'Касса 2');
    const h = harness();
    expect(await h.session.onPin('c1', '1234')).toEqual({ kind: 'busyElsewhere', device: 'Касса 2' });
    expect(await h.session.onPin('c1', '1234', true)).toEqual(signedIn);
  });

  it('a PIN refused online no longer works offline', async () => {
    const h = harness();
    await h.session.onPin('c1', '1234');
    server.failNext('POST /pos-terminal/login', { kind: 'status', status: 401, body: { message: 'wrong pin', code: 'WRONG_PIN' } });
    expect(await h.session.onPin('c1', '1234')).toEqual({ kind: 'wrongPin' });
    await goOffline();
    expect(await h.session.onPin('c1', '1234')).toEqual(unknownOffline);
  });
});

describe('PIN log-in offline', () => {
  it('a cached PIN signs in offline with the cached token; no sync is asked', async () => {
    const h = harness();
    await h.session.onPin('c1', '1234');
    const token = h.session.proof!.auth.token;
    h.session.logout();
    await closeSynced(h, 2);
    await goOffline();
    h.syncs = 0;
    clearCashierTokens();
    expect(await h.session.onPin('c1', '1234')).toEqual(signedIn);
    expect(h.session.proof).toEqual({ cashierId: 'c1', auth: { mode: 'offline', token } });
    expect(cashierTokenFor('c1')).toBe(token);
    expect(h.toasts).toEqual(['info:offlineMode']);
    expect(h.syncs).toBe(0);
    expect(h.session.hasPendingOffline).toBe(true);
  });

  it('locks from the fifth failure, doubling to 15 minutes; a lock does not count or look up', async () => {
    await goOffline();
    const h = harness();
    const seen: LoginOutcome[] = [];
    for (let n = 1; n <= 11; n++) {
      seen.push(await h.session.onPin('c1', '0000'));
      const lock = lockMsAfter(n);
      if (lock > 0) {
        h.clock.mono += 1_000;
        expect(await h.session.onPin('c1', '0000')).toEqual({ kind: 'locked', seconds: lock / 1000 - 1 });
        h.clock.mono += lock - 1_000;
      }
    }
    expect(seen.every((a) => a.kind === 'unknownOffline')).toBe(true);
    expect([1, 4, 5, 6, 9, 10, 11].map(lockMsAfter)).toEqual([0, 0, 30_000, 60_000, 480_000, 900_000, 900_000]);
    expect(await store.getKV('pinFails')).toEqual({ n: 11, left: 899_000 });
  }, 30_000);

  it('a restart resumes the lock where it stood, whatever the wall clock says', async () => {
    await store.setKV('pinFails', { n: 5, left: 12_345 });
    await goOffline();
    const h = harness();
    h.clock.mono = 5_000_000;
    expect(await h.session.onPin('c1', '1234')).toEqual({ kind: 'locked', seconds: 13 });
    h.clock.mono += 12_345;
    expect(await h.session.lockout.secondsLeft()).toBe(0);
    expect(await store.getKV('pinFails')).toEqual({ n: 5, left: 0 });
    // The count stays: the next offline failure locks again, for twice as long.
    expect(await h.session.onPin('c1', '0000')).toEqual(unknownOffline);
    expect(await store.getKV('pinFails')).toEqual({ n: 6, left: 60_000 });
  });

  it('an attempt that reaches the server is not locked, and an online success keeps the count', async () => {
    await store.setKV('pinFails', { n: 7, left: 100_000 });
    const h = harness();
    expect(await h.session.onPin('c1', '1234')).toEqual(signedIn);
    expect(await store.getKV('pinFails')).toMatchObject({ n: 7 });
  });

  it('a legacy cache entry signs in once and moves to the new key', async () => {
    const legacy = await legacyPinKey('1234', device.token, 'c1');
    await store.setKV('cashiers', { [legacy]: { id: 'c1', name: 'Айгүл Серікова' } });
    await goOffline();
    const h = harness();
    expect(await h.session.onPin('c1', '1234')).toEqual(signedIn);
    const keys = Object.keys((await store.getKV('cashiers'))!);
    expect(keys).toEqual([expect.stringMatching(/^k2:/)]);
  });

  it('an offline log-in becomes online when the server is back', async () => {
    const h = await loggedInOffline();
    goOnline();
    await h.session.recheckCashier();
    expect(h.session.proof?.auth.mode).toBe('online');
    expect(h.session.hasPendingOffline).toBe(false);
  });
});

describe('QR log-in', () => {
  it('signs in without caching a PIN', async () => {
    const h = harness();
    await h.session.finishQrLogin({ id: 'c1', name: 'Айгүл Серікова' }, 'qr-token');
    expect(h.session.proof).toEqual({ cashierId: 'c1', auth: { mode: 'online', token: 'qr-token' } });
    expect(await store.getKV('cashiers')).toBeNull();
    expect(await events()).toEqual(['open:c1']);
  });
});

describe('a log-in whose writes fail', () => {
  it.each([
    ['PIN online', (h: Harness) => h.session.onPin('c1', '1234')],
    ['QR', (h: Harness) => h.session.finishQrLogin({ id: 'c1', name: 'Айгүл Серікова' }, 'qr-token')],
  ])('%s: the cashier stays out, without a proof, and the caller gets the error text', async (_name, logIn) => {
    const h = harness();
    vi.spyOn(store, 'putRecord').mockRejectedValueOnce(new Error('disk I/O error'));
    // The PIN log-in answers the failure; the QR completion rejects with it.
    expect(
      await logIn(h).then(
        (v) => (v && v.kind === 'failed' ? v.message : v),
        (e: Error) => e.message,
      ),
    ).toBe('disk I/O error');
    expect(h.signedIn()).toBeNull();
    expect(h.session.proof).toBeNull();
    expect(cashierTokenFor('c1')).toBeUndefined();
    expect(await events()).toEqual([]);
  });
});

describe('re-check of the signed-in cashier', () => {
  it('signed in elsewhere: holds the cart, writes "close", signs out with the other register named', async () => {
    const h = harness();
    await h.session.onPin('c1', '1234');
    server.signInElsewhere('c1', 'Касса 2');
    await h.session.recheckCashier();
    expect(h.signedIn()).toBeNull();
    expect(h.parked).toBe(1);
    expect(await events()).toEqual(['open:c1', 'close:c1']);
    expect(h.toasts).toEqual(['error:signedInElsewhere {"device":"Касса 2"}']);
  });

  it('waits while a payment runs and acts on the next re-check', async () => {
    const h = harness();
    await h.session.onPin('c1', '1234');
    server.signInElsewhere('c1', 'Касса 2');
    h.paying = true;
    await h.session.recheckCashier();
    expect(h.signedIn()?.id).toBe('c1');
    h.paying = false;
    await h.session.recheckCashier();
    expect(h.signedIn()).toBeNull();
  });

  it.each([
    { status: 403, body: { message: 'no access' } },
    { status: 404, body: { message: 'Cashier not found' } },
  ])('lost access ($status) signs out without a session event', async ({ status, body }) => {
    const h = harness();
    await h.session.onPin('c1', '1234');
    server.failNext('GET /pos-terminal/cashiers/:id', { kind: 'status', status, body });
    await h.session.recheckCashier();
    expect(h.signedIn()).toBeNull();
    expect(h.toasts).toEqual(['error:cashierChanged']);
    expect(await events()).toEqual(['open:c1']);
    expect(await store.getKV('cashiers')).toEqual({});
  });

  it('other failures leave the cashier signed in', async () => {
    const h = harness();
    await h.session.onPin('c1', '1234');
    server.failNext('GET /pos-terminal/cashiers/:id', { kind: 'status', status: 404, body: { message: 'route not found' } });
    await h.session.recheckCashier();
    await goOffline();
    await h.session.recheckCashier();
    expect(h.signedIn()?.id).toBe('c1');
  });

  it('log-out signs out at once and writes "close" even without a server', async () => {
    const h = harness();
    await h.session.onPin('c1', '1234');
    await goOffline();
    h.session.logout();
    expect(h.signedIn()).toBeNull();
    await closeSynced(h, 2);
    expect(await events()).toEqual(['open:c1', 'close:c1']);
  });
});

describe('calls that need the proof of an online log-in', () => {
  it('an offline log-in is promoted once when the server asks for proof, and the call repeats', async () => {
    const h = await loggedInOffline();
    goOnline();
    const proofError = new ApiError('proof needed', 403, 'CASHIER_PROOF');
    expect(h.session.isOfflineProofError(proofError)).toBe(true);
    const call = vi.fn().mockRejectedValueOnce(proofError).mockResolvedValueOnce('done');
    expect(await h.session.withCashierProof(call)).toBe('done');
    expect(call).toHaveBeenCalledTimes(2);
    expect(h.session.proof?.auth.mode).toBe('online');
    expect(h.session.isOfflineProofError(proofError)).toBe(false);
    // Without pending offline credentials the failure passes on.
    await expect(h.session.withCashierProof(() => Promise.reject(proofError))).rejects.toBe(proofError);
  });
});

describe('administrator checks', () => {
  it('offline, a cached owner PIN approves; an unknown one counts a failure', async () => {
    const h = harness();
    expect(await h.session.verifyAdmin('9999', 'panel')).toMatchObject({ kind: 'approved', cashier: { id: 'boss' } });
    await goOffline();
    expect(await h.session.verifyAdmin('9999', 'drawer')).toMatchObject({ kind: 'approved', cashier: { id: 'boss' } });
    expect(await h.session.verifyAdmin('1111', 'drawer')).toEqual({ kind: 'unknownOffline' });
    expect(await store.getKV('pinFails')).toMatchObject({ n: 1 });
  });

  it.each([
    ['an empty object', { kind: 'status', status: 200, body: {} }],
    ['no body', { kind: 'status', status: 204 }],
  ] as const)('an answer without a cashier (%s) is no approval and no crash', async (_n, fault) => {
    const h = harness();
    server.failNext('POST /pos-terminal/login', fault);
    expect(await h.session.verifyAdmin('9999', 'drawer')).toEqual({ kind: 'unknownOffline' });
    expect(await store.getKV('cashiers')).toBeNull();
  });

  it.each([
    ['a fresh code of an owner', 'boss', 'open', { kind: 'approved', cashier: { id: 'boss' } }],
    ['a used code', 'boss', 'used', { kind: 'used' }],
    ['an expired code', 'boss', 'expired', { kind: 'expired' }],
    ['a code of a cashier without drawer rights', 'c1', 'open', { kind: 'forbidden' }],
  ] as const)('redeeming %s', async (_n, cashierId, state, answer) => {
    server.approvalCodes.set('777', { cashierId, state });
    const h = harness();
    expect(await h.session.redeemCode('777')).toMatchObject(answer);
  });

  it.each([
    ['an unknown code', async () => undefined, { kind: 'unknown' }],
    ['no server', goOffline, { kind: 'offline' }],
  ])('redeeming with %s', async (_n, before, answer) => {
    const h = harness();
    await before();
    expect(await h.session.redeemCode('000')).toEqual(answer);
  });

  it.each([
    { purpose: 'drawer', perms: { manageTransfers: true }, ok: false },
    { purpose: 'panel', perms: { manageTransfers: true }, ok: true },
    { purpose: 'delete', perms: { posDeleteLine: true }, ok: true },
    { purpose: 'minus', perms: { posDecreaseQty: true }, ok: true },
  ] as const)('$purpose with $perms', async ({ purpose, perms, ok }) => {
    server.addCashier({ id: 'adm', name: 'Әкімші', pin: '4321', permissions: perms });
    const h = harness();
    const answer = await h.session.verifyAdmin('4321', purpose);
    if (ok) expect(answer).toMatchObject({ kind: 'approved', cashier: { id: 'adm' } });
    else expect(answer).toEqual({ kind: 'noRight', purpose, name: 'Әкімші' });
    expect(h.signedIn()).toBeNull();
    expect(await events()).toEqual([]);
  });
});

describe('leaving the shop', () => {
  it.each([
    ['online', async () => harness(), [] as string[]],
    ['offline, from the cache', loggedInOffline, ['open:c1', 'close:c1', 'open:c1']],
  ])('a log-in (%s) answered after the register left its shop signs nobody in and writes nothing', async (_name, prepare, before) => {
    const h = await prepare();
    await h.session.endWithShop();
    await store.delKV('cashierLastLogin');
    const answer = h.session.onPin('c1', '1234');
    await h.session.endWithShop();
    expect(await answer).toEqual({ kind: 'notLinked' });
    expect([h.signedIn(), h.session.proof, h.session.hasPendingOffline, await store.getKV('cashierLastLogin')]).toEqual([null, null, false, null]);
    expect(await events()).toEqual(before);
  });

  it("settles only once a log-out's close event is written, so it carries the shop it belongs to", async () => {
    const scope = { shopId: 'shop-a' as string | null };
    store = await openLocalStore({ call: (n, a) => shell.invoke(n, a), scope });
    const h = harness();
    await h.session.onPin('c1', '1234');
    h.session.logout();
    await h.session.endWithShop();
    const written = await store.listRecords('sessionEvents');
    scope.shopId = null;
    expect(written.map((e) => [`${e.kind}:${e.cashierId}`, e.shop])).toEqual([
      ['open:c1', 'shop-a'],
      ['close:c1', 'shop-a'],
    ]);
  });
});
