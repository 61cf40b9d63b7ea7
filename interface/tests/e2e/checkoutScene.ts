// The checkout over the page's real store and SQL bridge, for the sale-save benchmark:
// window.__checkout times confirmations of a three-line cash sale: the number with its cart
// snapshot in one write, the receipt with its counter and card in one transaction (durable), and
// then the snapshot removed.
import { makeTranslator } from '../../foundation/i18n/translate';
import { openLocalStore } from '../../foundation/store';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { newUuid } from '../../foundation/values/uuid';
import { SaleCart } from '../../sale/cart/saleCart';
import { Checkout } from '../../sale/checkout/checkout';
import type { LoyaltyCard } from '../../domain/saleRecords';
import { storeReceipt } from '../../sale/checkout/storeReceipt';
import { cartTotals } from '../../sale/totals/cartTotals';

const t = makeTranslator('kk');
const tiers = [{ code: 'retail', name: 'Бөлшек', isDefault: true }];
const items: CatalogItem[] = ['milk', 'bread', 'tea'].map((id, i) => ({ _id: id, name: id, unit: 'шт', barcodes: [], sellPrice: [{ tierCode: 'retail', value: 100 * (i + 1) }] }));
const byId = new Map(items.map((i) => [i._id, i]));

let durableAt = 0;

async function rig() {
  const store = await openLocalStore({ scope: { shopId: 'bench' } });
  let cards: LoyaltyCard[] = [{ _id: 'card', code: '1', kind: 'cashback', percent: 5, balance: 0 }];
  const cart = new SaleCart({
    clock: () => Date.now(),
    uuid: newUuid,
    beeps: { ok: () => undefined, notFound: () => undefined },
    toast: () => undefined,
    dismissActionToasts: () => undefined,
    t,
    dialogs: { open: () => undefined, close: () => undefined },
    cashier: () => ({ id: 'k1', permissions: {} }),
    itemById: (id) => byId.get(id),
    tiers: () => tiers,
    journal: { saveCartSession: async () => undefined },
    onSync: async () => undefined,
  });
  const checkout = new Checkout({
    cart,
    totals: () => cartTotals(cart.state, { itemById: (id) => byId.get(id), cards }),
    card: () => cards.find((c) => c._id === cart.state.cardId) ?? null,
    cashier: () => ({ id: 'k1', name: 'Bench' }),
    defaultTier: () => 'retail',
    clock: () => Date.now(),
    store,
    onReceipt: async (receipt) => {
      await storeReceipt(receipt, {
        proof: { cashierId: 'k1', auth: { mode: 'online', token: 'bench-token' } },
        store,
        bumpPending: () => undefined,
        cards,
        cardsSaved: (next) => (cards = next),
        requestSync: () => undefined,
      });
      durableAt = performance.now();
    },
    printer: { printSaleReceipt: async () => undefined, kickDrawer: async () => undefined },
    settings: () => ({ autoPrint: false, showQr: false }),
    dialogs: { openPay: () => undefined, openQr: () => undefined, close: () => undefined },
    dismissActionToasts: () => undefined,
    beeps: { notFound: () => undefined },
    toast: () => undefined,
    t,
  });
  return { cart, checkout, cards: () => cards };
}

let ready: ReturnType<typeof rig> | null = null;

const api = {
  /** Milliseconds of each of `n` confirmations: to the durable receipt, and to the end of the confirmation. */
  async timeSaves(n: number): Promise<Array<{ durable: number; whole: number }>> {
    ready ??= rig();
    const { cart, checkout, cards } = await ready;
    const ms: Array<{ durable: number; whole: number }> = [];
    for (let i = 0; i < n; i++) {
      cart.addItems(items);
      cart.applyCard(cards()[0]);
      await checkout.startPayment();
      const started = performance.now();
      const ok = await checkout.confirm({ payments: [{ method: 'cash', amount: 600, tendered: 1000 }], change: 400 });
      ms.push({ durable: durableAt - started, whole: performance.now() - started });
      if (!ok) throw new Error('the sale was not stored');
    }
    return ms;
  },
};

export type CheckoutScene = typeof api;
(window as unknown as { __checkout: CheckoutScene }).__checkout = api;
