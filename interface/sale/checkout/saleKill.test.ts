// A register killed after each answer of the shell during a sale's confirmation, started again on
// the same data folder as a cashier would: the sale ends up stored once, with its number, its
// card's bonus and its cashier's sealed proof, either at once or by paying the cart that comes back
// held; no number is given to two sales and no card balance moves twice.
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { makeTranslator } from '../../foundation/i18n';
import type { ShellBridge } from '../../foundation/platform/shell';
import { openLocalStore, type ShopScopedStore } from '../../foundation/store';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { forgetVault, unseal } from '../../server/link/vault';
import { fakeVaultCommands, fixedVaultKey } from '../../tests/fakeServer/vaultCommands';
import { createFakeShell, type FakeShell } from '../../tests/fakeShell/fakeShell';
import { quietSale } from '../../tests/quietSale';
import type { SaleCart } from '../cart/saleCart';
import { HeldCarts } from '../held/heldCarts';
import { recoverAtStart } from '../held/recoverAtStart';
import type { LoyaltyCard, SaleReceipt } from '../../domain/saleRecords';
import { RECEIPT_NO_KEY, type Checkout } from './checkout';
import { OPEN_CART_KEY } from './openCart';

const NOW = Date.parse('2026-05-01T09:00:00.000Z');
const t = makeTranslator('kk');
const tiers: PriceTier[] = [{ code: 'retail', name: 'Бөлшек', isDefault: true }];
const milk: CatalogItem = { _id: 'milk', name: 'Сүт', unit: 'шт', barcodes: [], sellPrice: [{ tierCode: 'retail', value: 500 }] };
const bread: CatalogItem = { _id: 'bread', name: 'Нан', unit: 'шт', barcodes: [], sellPrice: [{ tierCode: 'retail', value: 200 }] };
const catalog = new Map([milk, bread].map((i) => [i._id, i]));
const CARD: LoyaltyCard = { _id: 'card', code: '777', kind: 'cashback', percent: 10, balance: 0 };
const TOKEN = 'cashier-token-1';
const vaultKey = fixedVaultKey('kill');

let dataDir: string;
let shells: FakeShell[];
let runs = 0;
beforeEach(() => {
  dataDir = mkdtempSync(join(tmpdir(), 'zoziz-sale-kill-'));
  shells = [];
});
afterEach(() => {
  for (const s of shells) s.dispose();
  delete (globalThis as { __ZOZIZ__?: ShellBridge }).__ZOZIZ__;
  forgetVault();
  rmSync(dataDir, { recursive: true, force: true });
});

interface Register {
  store: ShopScopedStore;
  cart: SaleCart;
  checkout: Checkout;
  held: HeldCarts;
  /** From now on, answers `n` more calls of the shell, then none: the process is dead from there. */
  dieAfter(n: number): Promise<void>;
  /** Calls answered since the last `dieAfter`. */
  answered(): number;
  kill(): void;
}

/** One run of the register on the data folder, its shell's every call passing one gate. */
async function start(): Promise<Register> {
  const shell = createFakeShell({ dataDir, commands: fakeVaultCommands(vaultKey) });
  shells.push(shell);
  let left = Infinity;
  let answered = 0;
  let died: () => void = () => undefined;
  const gate = (name: string, args?: Record<string, unknown>): Promise<unknown> => {
    if (left <= 0) {
      died();
      return new Promise(() => undefined);
    }
    left--;
    answered++;
    return shell.invoke(name, args);
  };
  globalThis.__ZOZIZ__ = { invoke: gate };
  forgetVault();
  const store = await openLocalStore({ call: (name, args) => gate(name, args as Record<string, unknown>), scope: { shopId: 's1' }, clock: () => NOW });
  const cards = ((await store.getKV('cards')) ?? []) as LoyaltyCard[];
  let seq = 0;
  const run = ++runs;
  const uuid = () => `00000000-0000-4000-8000-${String(run).padStart(6, '0')}${String(++seq).padStart(6, '0')}`;
  const cashier = { id: 'k1', name: 'Айгүл' };
  const proof = { cashierId: 'k1', auth: { mode: 'online' as const, token: TOKEN } };
  const { cart, checkout } = quietSale({ t, store, items: [milk, bread], tiers, clock: () => NOW, uuid, cashier, proof, cards, autoPrint: true });
  const held = new HeldCarts({
    store,
    cart,
    clock: () => NOW,
    uuid,
    cashier: () => ({ ...cashier, permissions: {} }),
    tiers: () => tiers,
    itemById: (id) => catalog.get(id),
    localIds: () => ({}),
    journal: { saveCartSession: async () => undefined },
    onSync: () => undefined,
    toast: () => undefined,
    t,
    dialogs: { open: () => undefined, close: () => undefined },
  });
  return {
    store,
    cart,
    checkout,
    held,
    dieAfter(n) {
      left = n;
      answered = 0;
      return new Promise<void>((resolve) => (died = resolve));
    },
    answered: () => answered,
    kill() {
      shells.splice(shells.indexOf(shell), 1);
      shell.dispose();
    },
  };
}

/** The start-up recovery of the sale screen. */
async function recover(r: Register) {
  return recoverAtStart({
    store: r.store,
    terminals: { listUndeclinedTerminalOps: async () => [], removeTerminalOp: async () => undefined },
    reloadHeld: () => r.held.reload(),
    uuid: () => 'held-after-restart',
    toast: () => undefined,
    t,
  });
}

const PAID = { payments: [{ method: 'cash' as const, amount: 700, tendered: 1000 }], change: 300 };

async function sell(r: Register): Promise<void> {
  r.cart.addItems([milk, bread]);
  r.cart.applyCard(CARD);
  await r.checkout.startPayment();
}

/** A register with the card in its copies: one sale of 700 earns 70 on it. */
async function firstRun(): Promise<Register> {
  const seed = await start();
  await seed.store.setKV('cards', [CARD]);
  seed.kill();
  return start();
}

describe('a register killed during the confirmation of a sale', () => {
  it('stores the sale once at every point it can die at', async () => {
    // The calls a whole confirmation makes, the background ones included.
    const probe = await firstRun();
    await sell(probe);
    const dying = probe.dieAfter(Infinity);
    expect(await probe.checkout.confirm(PAID)).toBe(true);
    await probe.checkout.afterSale;
    await new Promise((resolve) => setTimeout(resolve, 0));
    const calls = probe.answered();
    void dying;
    expect(calls).toBeGreaterThan(3);
    for (const s of shells.splice(0)) s.dispose();
    rmSync(dataDir, { recursive: true, force: true });

    for (let point = 0; point <= calls; point++) {
      dataDir = mkdtempSync(join(tmpdir(), 'zoziz-sale-kill-'));
      const first = await firstRun();
      await sell(first);
      const uuid = first.cart.state.identity!.uuid;
      const died = first.dieAfter(point);
      const confirmed = first.checkout.confirm(PAID).then(() => first.checkout.afterSale);
      await Promise.race([died, confirmed.then(() => new Promise((resolve) => setTimeout(resolve, 0)))]);
      first.kill();

      const second = await start();
      const outcome = await recover(second);
      const stored = await second.store.listReceipts<SaleReceipt>();
      const where = `killed after ${point} of ${calls} answers`;
      if (stored.length === 0) {
        expect(outcome.snapshot, where).toBe('held');
        expect(
          second.held.held.map((h) => h.sale?.uuid),
          where,
        ).toEqual([uuid]);
        expect(await second.store.getKV('cards'), where).toEqual([CARD]);
        expect(await second.held.restoreHeldCart(second.held.held[0]), where).toBe(true);
        second.cart.applyCard(CARD);
        await second.checkout.startPayment();
        expect(await second.checkout.confirm(PAID), where).toBe(true);
      } else {
        // Killed after its snapshot was removed, there is none left to find.
        expect(['sold', 'none'], where).toContain(outcome.snapshot);
        expect(second.held.held, where).toEqual([]);
      }
      const after = await second.store.listReceipts<SaleReceipt>();
      expect(
        after.map((x) => [x.uuid, x.receiptNo, x.total]),
        where,
      ).toEqual([[uuid, 1, 700]]);
      expect(await unseal(after[0].cashierAuth!.token as never), where).toBe(TOKEN);
      expect((await second.store.getKV('cards'))?.[0].balance, where).toBe(70);
      expect([await second.store.getKV(RECEIPT_NO_KEY), await second.store.listHeld()], where).toEqual([1, []]);

      // The next sale takes the next number.
      await sell(second);
      expect(await second.checkout.confirm(PAID), where).toBe(true);
      const numbers = (await second.store.listReceipts<SaleReceipt>()).map((x) => x.receiptNo).sort();
      expect(numbers, where).toEqual([1, 2]);
      expect((await second.store.getKV('cards'))?.[0].balance, where).toBe(140);
      await second.checkout.afterSale;
      await new Promise((resolve) => setTimeout(resolve, 0));
      expect(await second.store.getKV(OPEN_CART_KEY), where).toBeNull();
      for (const s of shells.splice(0)) s.dispose();
      rmSync(dataDir, { recursive: true, force: true });
    }
  });
});
