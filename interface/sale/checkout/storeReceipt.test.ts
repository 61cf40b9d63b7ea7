import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { installFakeShell } from '../../tests/fakeShell/fakeShell';
import type { FakeShell } from '../../tests/fakeShell/fakeShell';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { forgetVault, unseal } from '../../server/link/vault';
import { openLocalStore } from '../../foundation/store';
import { cardAfterReceipt, storeReceipt } from './storeReceipt';
import type { LoyaltyCard, Payment, SaleReceipt } from '../../domain/saleRecords';

const AT = '2026-03-01T10:00:00.000Z';
const receipt = (over: Partial<SaleReceipt> = {}): SaleReceipt => ({
  uuid: 'r1',
  receiptNo: 7,
  createdAt: AT,
  status: 'pending',
  cashierId: 'c1',
  cashierName: 'Айгүл',
  priceTierCode: 'retail',
  lines: [],
  payments: [],
  total: 0,
  change: 0,
  ...over,
});
type CardFields = Partial<LoyaltyCard> & Pick<LoyaltyCard, '_id'>;
const card = (fields: CardFields): LoyaltyCard => ({ code: '0400019000006', kind: 'cashback', percent: 5, ...fields });

describe('loyalty card after a sale', () => {
  it.each([
    [
      'bonus spent and earned',
      { _id: 'k', balance: 100 },
      {
        payments: [
          { method: 'bonus', amount: 30.005 },
          { method: 'cash', amount: 50 },
        ],
        bonusAccrued: 2.5,
      },
      { balance: 72.5, activatedAt: AT, expiresAt: null },
    ],
    ['no balance yet', { _id: 'k' }, { bonusAccrued: 1.25 }, { balance: 1.25 }],
    [
      'an activated card keeps its dates',
      { _id: 'k', balance: 5, activatedAt: '2025-01-01T00:00:00.000Z', expiresAt: '2027-01-01T00:00:00.000Z', validDays: 30 },
      {},
      { activatedAt: '2025-01-01T00:00:00.000Z', expiresAt: '2027-01-01T00:00:00.000Z' },
    ],
    ['a first sale starts the validity', { _id: 'k', validDays: 2 }, {}, { activatedAt: AT, expiresAt: '2026-03-03T10:00:00.000Z' }],
  ] as Array<[string, CardFields, Partial<SaleReceipt>, Partial<LoyaltyCard>]>)('%s', (_n, fields, over, expected) => {
    expect(cardAfterReceipt(card(fields), receipt(over))).toMatchObject(expected);
  });
});

describe('storing a receipt', () => {
  let shell: FakeShell;
  beforeEach(() => {
    forgetVault();
    shell = installFakeShell({ commands: fakeVaultCommands(fixedVaultKey('r')) });
  });
  afterEach(() => shell.dispose());

  async function run(r: SaleReceipt, proof: Parameters<typeof storeReceipt>[1]['proof'], counter = 3) {
    const store = await openLocalStore({ call: (name, args) => shell.invoke(name, args) });
    await store.setKV('receiptNo', counter);
    const log = { pending: 0, syncs: 0, cards: null as LoyaltyCard[] | null };
    await storeReceipt(r, {
      proof,
      store,
      bumpPending: () => log.pending++,
      cards: [card({ _id: 'k', balance: 10 }), card({ _id: 'other', balance: 1 })],
      cardsSaved: (cards) => (log.cards = cards),
      requestSync: () => log.syncs++,
    });
    const stored = await store.listReceipts<SaleReceipt>();
    return { stored, log, counter: await store.getKV('receiptNo'), storedCards: await store.getKV('cards') };
  }

  it("seals the proof's token on the receipt of the proof's cashier", async () => {
    const { stored, log, counter, storedCards } = await run(receipt({ card: card({ _id: 'k' }), bonusAccrued: 1 }), {
      cashierId: 'c1',
      auth: { mode: 'online', token: 'cashier-tok-9' },
    });
    expect(JSON.stringify(stored[0])).not.toContain('cashier-tok-9');
    expect(await unseal(stored[0].cashierAuth!.token as never)).toBe('cashier-tok-9');
    const cards = [card({ _id: 'k', balance: 11, activatedAt: AT, expiresAt: null }), card({ _id: 'other', balance: 1 })];
    expect(log).toEqual({ pending: 1, syncs: 1, cards });
    expect([counter, storedCards]).toEqual([7, cards]);
  });

  it("a manual terminal result's confirming token is stored sealed", async () => {
    const paid: Payment = {
      method: 'card',
      amount: 500,
      terminal: { provider: 'halyk', terminalName: 'Halyk', method: 'card', manual: true, approvedById: 'a1', approvedToken: 'admin-tok-5' },
    };
    const { stored } = await run(receipt({ payments: [{ method: 'cash', amount: 100 }, paid] }), null);
    expect(JSON.stringify(stored[0])).not.toContain('admin-tok-5');
    const terminal = stored[0].payments[1].terminal!;
    expect(terminal).toMatchObject({ provider: 'halyk', manual: true, approvedById: 'a1' });
    expect(await unseal(terminal.approvedToken as never)).toBe('admin-tok-5');
    expect(stored[0].payments![0]).toEqual({ method: 'cash', amount: 100 });
  });

  it("one log-in's token is sealed once for all its receipts; the next log-in's token is its own", async () => {
    const store = await openLocalStore({ call: (name, args) => shell.invoke(name, args) });
    const deps = (proof: Parameters<typeof storeReceipt>[1]['proof']) => ({
      proof,
      store,
      bumpPending: () => undefined,
      cards: [],
      cardsSaved: () => undefined,
      requestSync: () => undefined,
    });
    const morning = { cashierId: 'c1', auth: { mode: 'online' as const, token: 'tok-morning' } };
    await storeReceipt(receipt({ uuid: 'a', receiptNo: 1 }), deps(morning));
    await storeReceipt(receipt({ uuid: 'b', receiptNo: 2 }), deps(morning));
    const seals = () => shell.calls.filter((c) => c.name === 'vault_protect').length;
    expect(seals()).toBe(1);
    await storeReceipt(receipt({ uuid: 'c', receiptNo: 3 }), deps({ cashierId: 'c1', auth: { mode: 'offline', token: 'tok-evening' } }));
    expect(seals()).toBe(2);
    const tokens = new Map<string, unknown>();
    for (const r of await store.listReceipts<SaleReceipt>()) tokens.set(r.uuid, [r.cashierAuth!.mode, await unseal(r.cashierAuth!.token as never)]);
    expect(Object.fromEntries(tokens)).toEqual({ a: ['online', 'tok-morning'], b: ['online', 'tok-morning'], c: ['offline', 'tok-evening'] });
    expect(await store.getKV('receiptNo')).toBe(3);
  });

  it("another cashier's receipt gets no proof; the counter only grows", async () => {
    const { stored, log, counter, storedCards } = await run(receipt({ cashierId: 'c2' }), { cashierId: 'c1', auth: { mode: 'offline' } }, 9);
    expect(stored[0].cashierAuth).toBeUndefined();
    expect([log.pending, log.syncs, log.cards, counter, storedCards]).toEqual([1, 1, null, 9, null]);
  });
});
