import { createHash } from 'node:crypto';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { makeTranslator } from '../foundation/i18n';
import { openLocalStore, type ShopScopedStore } from '../foundation/store';
import { installFakeShell, type FakeShell } from '../tests/fakeShell/fakeShell';
import { startFakeServer, type FakeBackOffice, type FakeDevice } from '../tests/fakeServer/server';
import { fakeVaultCommands } from '../tests/fakeServer/vaultCommands';
import { CashierSession } from '../server/login/cashierSession';
import { clearCashierTokens, cashierTokenFor } from '../server/login/cashierTokens';
import { DeviceApi } from '../server/api/deviceApi';
import { forgetVault, isSealed, seal, unseal } from '../server/link/vault';
import type { Approval } from '../domain/saleRecords';
import { firstPanelTab, panelSelf, panelTabs, pointsAfterFailure, type PanelAvailability } from './adminPanel';
import { ApprovalFlow, sealedApproval, type ApprovalFlowDeps } from './approvalFlow';
import { makeApprovalGuard, refundApprover } from './approvalGuard';
import { routeApproval, type ApprovalTargets } from './approvalRouter';
import { checkAdminKeyCard, isAdminKeyCard, isOneTimeCode } from './keyCard';
import type { AdminKey } from '../domain/adminKey';
import { canSubmitPin, emptyPin, pinDots, typePin } from './pinEntry';
import { approverHolds, deny, saleRights } from '../domain/rights';
import { adminCheckText, codeCheckText } from './adminCheckText';
import type { AdminCheck, CodeCheck } from '../server/login/cashierSession';

const t = makeTranslator('kk');
const PREFIX = 'test-prefix:';
const hex = (s: string) => createHash('sha256').update(s, 'utf8').digest('hex');
const CARD = '77000000000000000042';
const OTHER_CARD = '77000000000000000043';
const keyFor = (code: string, id: string, name: string, permissions: Record<string, unknown>): AdminKey => ({
  id,
  userId: `user-${id}`,
  name,
  permissions,
  check: hex(hex(PREFIX + code)),
});

describe('rights', () => {
  // Each right read its own way: granted (truthy), exactly true, or not false.
  it.each<[string, Record<string, unknown>, boolean | undefined, keyof ReturnType<typeof saleRights>, unknown]>([
    ['posDeleteLine granted', { posDeleteLine: 1 }, false, 'deleteLine', true],
    ['posDeleteLine missing', {}, false, 'deleteLine', false],
    ['posDecreaseQty missing allows', {}, false, 'decreaseQty', true],
    ['posDecreaseQty false refuses', { posDecreaseQty: false }, false, 'decreaseQty', false],
    ['posDeleteLine allows decreasing', { posDecreaseQty: false, posDeleteLine: true }, false, 'decreaseQty', true],
    ['posChangePrice', { posChangePrice: true }, false, 'changePrice', true],
    ['posNewItemPrice missing allows', {}, false, 'newItemPrice', true],
    ['posNewItemPrice false', { posNewItemPrice: false }, false, 'newItemPrice', false],
    ['posUniversal false', { posUniversal: false }, false, 'universal', false],
    ['posChangeTier', { posChangeTier: 'yes' }, false, 'changeTier', true],
    ['posTierCodes list', { posTierCodes: ['opt'] }, false, 'tierCodes', ['opt']],
    ['posTierCodes missing', {}, false, 'tierCodes', null],
    ['posDiscount', { posDiscount: true }, false, 'discount', true],
    ['posGiveDebt', { posGiveDebt: true }, false, 'giveDebt', true],
    ['posRefund must be true', { posRefund: 1 }, false, 'refund', false],
    ['posRefund true', { posRefund: true }, false, 'refund', true],
    ['posCashDrawer granted makes one self', { posCashDrawer: 1 }, false, 'selfApprover', true],
    ['posCashDrawer granted but not true: no drawer tabs', { posCashDrawer: 1 }, false, 'drawerTabs', false],
    ['owner has the drawer tabs', {}, true, 'drawerTabs', true],
    ['editItems must be true, owner or not', { editItems: 1 }, true, 'editItems', false],
    ['manageTransfers for the owner', {}, true, 'transfers', true],
    ['managePurchases true', { managePurchases: true }, false, 'purchases', true],
    ['viewReports not for a truthy non-true', { viewReports: 'x' }, false, 'viewReports', false],
    ['posMinimize true', { posMinimize: true }, false, 'minimize', true],
    ['the owner gets no sale-screen right the map lacks', {}, true, 'deleteLine', false],
  ])('%s', (_n, permissions, isOwner, right, value) => {
    expect(saleRights({ permissions, isOwner })[right]).toEqual(value);
  });

  it('deny shows the refusal only when the right is missing', () => {
    const shown: string[] = [];
    expect(deny({ permissions: { posDiscount: true } }, 'posDiscount', (k) => shown.push(k))).toBe(false);
    expect(deny({ permissions: {} }, 'posChangeTier', (k) => shown.push(k))).toBe(true);
    expect(shown).toEqual(['denyTier']);
  });

  it.each([
    [{ posDeleteLine: true }, 'posDecreaseQty', true],
    [{ posDecreaseQty: true }, 'posDeleteLine', false],
    [{ posDecreaseQty: true }, 'posDecreaseQty', true],
    [{}, 'posCashDrawer', false],
  ])('an approver with %j holds %s: %s', (p, right, holds) => {
    expect(approverHolds(p, right)).toBe(holds);
  });
});

describe('key cards', () => {
  const keys = [keyFor(CARD, 'k1', 'Менеджер', { posDeleteLine: true })];
  it.each([
    [CARD, true, false],
    ['7700000000000000004', false, false],
    ['780000000000000000421', false, false],
    ['78000000000000000042', false, true],
    ['7700000000000000004a', false, false],
  ])('%s is a key card: %s, a one-time code: %s', (code, key, oneTime) => {
    expect([isAdminKeyCard(code), isOneTimeCode(code)]).toEqual([key, oneTime]);
  });

  it('matches by the double SHA-256 and answers the single hash as proof', async () => {
    expect(await checkAdminKeyCard(keys, CARD, PREFIX)).toEqual({ key: keys[0], proof: hex(PREFIX + CARD) });
    expect(await checkAdminKeyCard(keys, OTHER_CARD, PREFIX)).toBeNull();
    expect(await checkAdminKeyCard(keys, CARD, 'another:')).toBeNull();
    expect(await checkAdminKeyCard([], CARD, PREFIX)).toBeNull();
  });
});

describe('the PIN entry', () => {
  it.each([
    ['12a3', '123', false, false],
    ['1234', '1234', false, true],
    ['123456', '123456', true, true],
    ['1234567', '123456', true, true],
  ])('typing %j keeps %j; submits by itself: %s; may submit: %s', (text, pin, auto, may) => {
    const { state, submit } = typePin(emptyPin(), text);
    expect([state.pin, submit, canSubmitPin(state)]).toEqual([pin, auto, may]);
  });

  it('nothing is typed or submitted while a check runs; at least four dots', () => {
    const busy = { pin: '1234', busy: true, error: '' };
    expect(typePin(busy, '12345').state.pin).toBe('1234');
    expect(canSubmitPin(busy)).toBe(false);
    expect(pinDots({ ...busy, pin: '12' })).toEqual([true, true, false, false]);
  });
});

describe('approval routing', () => {
  const line = { key: 'k1', name: 'Сүт', unit: 'шт', price: 250, qty: 3, addedAt: 0 };
  const calls: string[] = [];
  const targets: ApprovalTargets = {
    line: (key) => (key === 'k1' ? line : undefined),
    lineCount: () => 2,
    beforeBonus: () => 1200.5,
    decreaseLine: (key, qty) => void calls.push(`minus ${key} ${qty}`),
    removeLine: (key) => void calls.push(`delete ${key}`),
    cancelReceipt: () => void calls.push('cancel'),
    deleteHeldCart: (held) => void calls.push(`held ${held.id}`),
  };
  const a: Approval = { userId: 'u', name: 'n', via: 'pin' };
  it.each([
    [{ type: 'minus', key: 'k1', qty: 1 } as const, 'Санын азайту: Сүт — 3 → 1 шт', 'posDecreaseQty', 'minus', 'minus k1 1'],
    [{ type: 'delete', key: 'k1' } as const, 'Жою: Сүт × 3 шт — 750 ₸', 'posDeleteLine', 'delete', 'delete k1'],
    [{ type: 'cancel' } as const, 'Барлық тауарды жою: 2 позиция, 1 200,5 ₸', 'posDeleteLine', 'delete', 'cancel'],
    [{ type: 'held', held: { id: 'h1', lines: [line] } } as const, null, 'posDeleteLine', 'delete', 'held h1'],
  ])('%j', async (action, what, perm, purpose, call) => {
    calls.length = 0;
    const route = routeApproval(action, targets, t)!;
    if (what) expect(route.what.replace(/\u00a0/g, ' ')).toBe(what);
    expect([route.perm, route.purpose]).toEqual([perm, purpose]);
    await route.run(a);
    expect(calls).toEqual([call]);
  });

  it('drops a request for a line that is gone', () => {
    expect(routeApproval({ type: 'minus', key: 'gone', qty: 1 }, targets, t)).toBeNull();
    expect(routeApproval({ type: 'delete', key: 'gone' }, targets, t)).toBeNull();
  });
});

describe('the words for a refused PIN or code', () => {
  const ru = makeTranslator('ru');
  it.each<[AdminCheck, string]>([
    [{ kind: 'approved', cashier: { id: 'a', name: 'A' } }, ''],
    [{ kind: 'noRight', purpose: 'minus', name: 'Дана' }, ru('minusNoAccess', { name: 'Дана' })],
    [{ kind: 'noRight', purpose: 'delete', name: 'Дана' }, ru('deleteNoAccess', { name: 'Дана' })],
    [{ kind: 'noRight', purpose: 'panel', name: 'Дана' }, ru('drawerNoAccess')],
    [{ kind: 'forbidden' }, ru('drawerNoAccess')],
    [{ kind: 'wrongPin' }, ru('wrongPin')],
    [{ kind: 'locked', seconds: 30 }, ru('pinLocked', { s: 30 })],
    [{ kind: 'unknownOffline' }, ru('offlinePinUnknown')],
    [{ kind: 'notLinked' }, ru('notConfigured')],
    [{ kind: 'failed', message: 'Нет связи с сервером' }, 'Нет связи с сервером'],
  ])('PIN %j', (check, text) => {
    expect(adminCheckText(ru, check)).toBe(text);
    if (check.kind !== 'approved' && check.kind !== 'failed') expect(text).not.toBe('');
  });

  it.each<[CodeCheck, string]>([
    [{ kind: 'approved', cashier: { id: 'a', name: 'A' } }, ''],
    [{ kind: 'forbidden' }, ru('drawerNoAccess')],
    [{ kind: 'offline' }, ru('codeOffline')],
    [{ kind: 'used' }, ru('codeUsed')],
    [{ kind: 'expired' }, ru('codeExpired')],
    [{ kind: 'unknown' }, ru('codeUnknown')],
    [{ kind: 'notLinked' }, ru('notConfigured')],
    [{ kind: 'failed', message: 'x' }, 'x'],
  ])('code %j', (check, text) => expect(codeCheckText(ru, check)).toBe(text));
});

describe('the guard and the refund approver', () => {
  const verify = async () => ({ kind: 'forbidden' as const });
  it.each([
    [{ id: 'c', name: 'A', isOwner: true }, true],
    [{ id: 'c', name: 'A', permissions: { posCashDrawer: 1 } }, true],
    [{ id: 'c', name: 'A', permissions: { posDeleteLine: true } }, false],
  ])('%j is their own approver: %s', (cashier, self) => {
    expect(makeApprovalGuard(cashier, [], verify).self !== null).toBe(self);
  });

  it('a key approval carries its key, a PIN approval only the person', () => {
    expect(refundApprover({ userId: 'u', name: 'n', via: 'key', keyId: 'k', proof: { sealed: 'x' } })).toEqual({
      id: 'u',
      name: 'n',
      key: { keyId: 'k', proof: { sealed: 'x' } },
    });
    expect(refundApprover({ userId: 'u', name: 'n', via: 'pin', token: { sealed: 'y' } })).toEqual({ id: 'u', name: 'n' });
  });
});

describe('the administrator panel', () => {
  const env: PanelAvailability = { desktop: true, transfers: true, purchases: true, scales: true, unlink: true, points: 3 };
  it.each<[string, { isOwner?: boolean; permissions?: Record<string, unknown> }, Partial<PanelAvailability>, string[], string | null]>([
    ['owner sees every tab', { isOwner: true }, {}, ['drawer', 'terminals', 'transfers', 'purchase', 'scales', 'device'], 'drawer'],
    ['transfers only lands on transfers', { permissions: { manageTransfers: true } }, {}, ['transfers'], 'transfers'],
    ['one point of sale hides transfers', { isOwner: true }, { points: 1, desktop: false, scales: false, unlink: false }, ['drawer', 'purchase'], 'drawer'],
    ['purchases only', { permissions: { managePurchases: true } }, {}, ['purchase'], 'purchase'],
  ])('%s', (_n, admin, over, tabs, first) => {
    const got = panelTabs(admin, { ...env, ...over });
    expect(got).toEqual(tabs);
    expect(firstPanelTab(got)).toBe(first);
  });

  it.each([
    [{ permissions: { posCashDrawer: 1 } }, true],
    [{ permissions: { manageTransfers: true } }, true],
    [{ isOwner: true }, true],
    [{ permissions: { posDeleteLine: true } }, false],
  ])('%j opens the panel without a PIN: %s', (c, self) => {
    expect(panelSelf(c) !== null).toBe(self);
  });

  it('the number of points falls back to the known one, else 2', () => {
    expect([pointsAfterFailure(null), pointsAfterFailure(5)]).toEqual([2, 5]);
  });
});

describe('approvals against the back office', () => {
  let server: FakeBackOffice;
  let device: FakeDevice;
  let shell: FakeShell;
  let store: ShopScopedStore;
  let session: CashierSession;

  beforeAll(async () => {
    server = await startFakeServer({
      cashiers: [
        { id: 'c1', name: 'Айгүл', pin: '1234' },
        { id: 'boss', name: 'Ержан', pin: '9999', permissions: { posDeleteLine: true, posCashDrawer: true } },
        { id: 'minus', name: 'Дина', pin: '5555', permissions: { posDecreaseQty: true } },
      ],
    });
    device = server.linkDevice('Касса 1');
  });
  afterAll(() => server.stop());
  beforeEach(async () => {
    forgetVault();
    clearCashierTokens();
    shell = installFakeShell({ commands: fakeVaultCommands() });
    store = await openLocalStore({ call: (n, a) => shell.invoke(n, a) });
    const api = new DeviceApi({ serverUrl: server.base, deviceToken: device.token }, (u, i) => globalThis.fetch(u, i), '0.4.36');
    let n = 0;
    session = new CashierSession({
      store,
      api: () => api,
      t: () => t,
      clock: { now: () => 1_000, wallNow: () => Date.now() },
      nowIso: () => new Date().toISOString(),
      uuid: () => `ev-${++n}`,
      handleApiError: () => undefined,
      setOnline: () => undefined,
      currentCashier: () => null,
      signIn: () => undefined,
      signOut: () => undefined,
      requestSync: () => undefined,
      toast: () => undefined,
      parkOpenCart: async () => true,
    });
  });
  afterEach(() => shell.dispose());

  interface Run {
    flow: ApprovalFlow;
    approved: Approval[];
    beeps: string[];
  }
  function flow(over: Partial<ApprovalFlowDeps> = {}): Run {
    const run = { approved: [] as Approval[], beeps: [] as string[] } as Run;
    run.flow = new ApprovalFlow({
      keys: [keyFor(CARD, 'k1', 'Менеджер', { posDeleteLine: true }), keyFor(OTHER_CARD, 'k2', 'Кассир', { posDecreaseQty: true })],
      perm: 'posDeleteLine',
      purpose: 'delete',
      verifyAdmin: (pin, purpose) => session.verifyAdmin(pin, purpose),
      repair: (c) => c,
      t,
      beep: { ok: () => void run.beeps.push('ok'), notFound: () => void run.beeps.push('notFound') },
      seal,
      keyPrefix: PREFIX,
      onApproved: (a) => void run.approved.push(a),
      ...over,
    });
    return run;
  }

  it('a PIN of an administrator with the right approves, its token sealed', async () => {
    const run = flow();
    expect(await run.flow.pin('9999')).toBe('');
    expect(run.approved).toHaveLength(1);
    const a = run.approved[0];
    expect(a).toMatchObject({ userId: 'boss', name: 'Ержан', via: 'pin' });
    expect(isSealed(a.token)).toBe(true);
    expect(await unseal(a.token as never)).toBe(cashierTokenFor('boss'));
    expect(JSON.stringify(a)).not.toContain(cashierTokenFor('boss')!);
  });

  it.each([
    ['a person without the right', '5555', t('deleteNoAccess', { name: 'Дина' })],
    ['a wrong PIN', '0000', t('wrongPin')],
  ])('%s is refused and the dialog stays', async (_n, pin, text) => {
    const run = flow();
    expect(await run.flow.pin(pin)).toBe(text);
    expect(run.approved).toEqual([]);
    expect(run.beeps).toEqual(['notFound']);
  });

  it('a person with posDecreaseQty approves a decrease', async () => {
    const run = flow({ perm: 'posDecreaseQty', purpose: 'minus' });
    await run.flow.pin('5555');
    expect(run.approved.map((a) => a.userId)).toEqual(['minus']);
  });

  it('a one-time code approves once; a used one is refused', async () => {
    server.approvalCodes.set('78000000000000000001', { cashierId: 'boss', state: 'open' });
    const redeem = (code: string) => session.redeemCode(code);
    const run = flow({ perm: 'posCashDrawer', purpose: 'drawer', redeem });
    expect(await run.flow.scan('78000000000000000001')).toBe('');
    expect(run.approved).toMatchObject([{ userId: 'boss', via: 'pin' }]);
    expect(isSealed(run.approved[0].token)).toBe(true);
    const again = flow({ perm: 'posCashDrawer', purpose: 'drawer', redeem });
    expect(await again.flow.scan('78000000000000000001')).toBe(t('codeUsed'));
  });

  it.each<[string, string, string, Partial<ApprovalFlowDeps>, string | null]>([
    ['a manager key with posDeleteLine approves a decrease', CARD, 'posDecreaseQty', {}, null],
    ['a key with only posDecreaseQty cannot approve a deletion', OTHER_CARD, 'posDeleteLine', {}, 'Кассир: жою құқығы жоқ'],
    ['a key without the drawer right', OTHER_CARD, 'posCashDrawer', {}, 'Кассир: касса жәшігіне құқығы жоқ'],
    ['an unknown key', '77999999999999999999', 'posDeleteLine', {}, t('keyUnknown')],
    ['no keys loaded', CARD, 'posDeleteLine', { keys: [] }, t('keyNone')],
  ])('%s', async (_n, code, perm, over, error) => {
    const run = flow({ perm, ...over });
    expect(await run.flow.scan(code)).toBe(error ?? '');
    if (error) expect(run.beeps).toEqual(['notFound']);
    else {
      expect(run.approved).toMatchObject([{ userId: 'user-k1', name: 'Менеджер', via: 'key', keyId: 'k1' }]);
      expect(await unseal(run.approved[0].proof as never)).toBe(hex(PREFIX + CARD));
    }
  });

  it('two key cards scanned quickly approve once', async () => {
    const run = flow();
    await Promise.all([run.flow.scan(CARD), run.flow.scan(CARD)]);
    await run.flow.pin('9999');
    expect(run.approved).toHaveLength(1);
  });

  it('a credential that cannot be sealed is left out', async () => {
    const a = await sealedApproval({ userId: 'u', name: 'n', via: 'key', keyId: 'k', proof: 'p' }, async () => {
      throw new Error('no vault');
    });
    expect(a).toEqual({ userId: 'u', name: 'n', via: 'key', keyId: 'k' });
  });
});
