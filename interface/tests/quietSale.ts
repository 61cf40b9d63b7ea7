// A sale cart and its checkout on a real store with no screen around them, as logic tests and
// benchmarks drive them: nothing beeps, shows, prints or syncs; the receipt is stored the way the
// application stores it, with the cashier's proof and the loyalty card's balance.
import type { Translate } from '../foundation/i18n/translate';
import type { CatalogItem, PriceTier } from '../foundation/values/catalogItem';
import type { CashierProof } from '../server/login/cashierSession';
import { SaleCart } from '../sale/cart/saleCart';
import { Checkout, type CheckoutStore } from '../sale/checkout/checkout';
import type { LoyaltyCard } from '../domain/saleRecords';
import { storeReceipt, type StoreReceiptDeps } from '../sale/checkout/storeReceipt';
import { cartTotals } from '../sale/totals/cartTotals';

export interface QuietSaleOptions {
  t: Translate;
  store: CheckoutStore & StoreReceiptDeps['store'];
  items: readonly CatalogItem[];
  tiers: readonly PriceTier[];
  clock: () => number;
  uuid: () => string;
  cashier: { id: string; name: string };
  /** One log-in's proof: the same object for all its sales, as the application keeps it. */
  proof: CashierProof | null;
  cards: LoyaltyCard[];
  autoPrint: boolean;
  /** Called once each receipt is stored. */
  stored?: () => void;
}

export function quietSale(o: QuietSaleOptions) {
  const byId = new Map(o.items.map((i) => [i._id, i]));
  let cards = o.cards;
  const cashier = () => ({ ...o.cashier, permissions: {} });
  const cart = new SaleCart({
    clock: o.clock,
    uuid: o.uuid,
    beeps: { ok: () => undefined, notFound: () => undefined },
    toast: () => undefined,
    dismissActionToasts: () => undefined,
    t: o.t,
    dialogs: { open: () => undefined, close: () => undefined },
    cashier,
    itemById: (id) => byId.get(id),
    tiers: () => o.tiers,
    journal: { saveCartSession: async () => undefined },
    onSync: () => undefined,
  });
  const checkout = new Checkout({
    cart,
    totals: () => cartTotals(cart.state, { itemById: (id) => byId.get(id), cards }),
    card: () => cards.find((c) => c._id === cart.state.cardId) ?? null,
    cashier,
    defaultTier: () => o.tiers.find((x) => x.isDefault)?.code ?? 'retail',
    clock: o.clock,
    store: o.store,
    onReceipt: async (receipt) => {
      await storeReceipt(receipt, {
        proof: o.proof,
        store: o.store,
        bumpPending: () => undefined,
        cards,
        cardsSaved: (next) => (cards = next),
        requestSync: () => undefined,
      });
      o.stored?.();
    },
    printer: { printSaleReceipt: async () => undefined, kickDrawer: async () => undefined },
    settings: () => ({ autoPrint: o.autoPrint, showQr: false }),
    dialogs: { openPay: () => undefined, openQr: () => undefined, close: () => undefined },
    dismissActionToasts: () => undefined,
    beeps: { notFound: () => undefined },
    toast: () => undefined,
    t: o.t,
    log: () => undefined,
  });
  return { cart, checkout, cards: () => cards, byId };
}
