// The checkout over the page's real store and SQL bridge, for the sale-save benchmark:
// window.__checkout times confirmations of a three-line cash sale with a loyalty card: the
// receipt with its number and card in one transaction (durable), then the screen made ready. The
// bridge calls from the confirmation to the durable receipt are counted on the channel's transport.
import { makeTranslator } from '../../foundation/i18n/translate';
import { openLocalStore } from '../../foundation/store';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { newUuid } from '../../foundation/values/uuid';
import { quietSale } from '../quietSale';

const t = makeTranslator('kk');
const tiers = [{ code: 'retail', name: 'Бөлшек', isDefault: true }];
const items: CatalogItem[] = ['milk', 'bread', 'tea'].map((id, i) => ({
  _id: id,
  name: id,
  unit: 'шт',
  barcodes: [],
  sellPrice: [{ tierCode: 'retail', value: 100 * (i + 1) }],
}));

let durableAt = 0;

/** The bridge calls and the commits they make, counted from the confirmation to the durable receipt. */
const traffic = { counting: false, calls: 0, commits: 0, inTransaction: false, names: [] as string[], started: 0 };

// The page's bridge object is frozen; its calls are counted on the channel's transport beneath it.
function countBridge(): void {
  const transport = (globalThis as unknown as { qt: { webChannelTransport: { send(message: string): void } } }).qt.webChannelTransport;
  const send = transport.send.bind(transport);
  transport.send = (message: string) => {
    if (traffic.counting) count(message);
    send(message);
  };
}

function count(message: string): void {
  const data = JSON.parse(message) as { args?: unknown[] };
  const [, name, text] = (data.args ?? []) as [unknown, unknown, unknown];
  if (typeof name !== 'string') return;
  traffic.calls++;
  const args = typeof text === 'string' && text ? (JSON.parse(text) as { query?: string }) : {};
  const query =
    name === 'plugin:sql|execute'
      ? String(args.query ?? '')
          .trim()
          .toUpperCase()
      : '';
  traffic.names.push(
    `${query ? query.split(/\s+/).slice(0, 3).join(' ') : name.replace('plugin:sql|', 'sql ')} @${(performance.now() - traffic.started).toFixed(1)}`,
  );
  if (query.startsWith('BEGIN')) traffic.inTransaction = true;
  else if (query.startsWith('COMMIT')) (traffic.commits++, (traffic.inTransaction = false));
  else if (query.startsWith('ROLLBACK')) traffic.inTransaction = false;
  // A write outside a transaction commits on its own.
  else if (query && !traffic.inTransaction) traffic.commits++;
}

// One log-in's proof, the same object for all its sales as in the application.
const proof = { cashierId: 'k1', auth: { mode: 'online' as const, token: 'bench-token' } };

async function rig() {
  countBridge();
  const store = await openLocalStore({ scope: { shopId: 'bench' } });
  return quietSale({
    t,
    store,
    items,
    tiers,
    clock: () => Date.now(),
    uuid: newUuid,
    cashier: { id: 'k1', name: 'Bench' },
    proof,
    cards: [{ _id: 'card', code: '1', kind: 'cashback', percent: 5, balance: 0 }],
    autoPrint: false,
    stored: () => {
      durableAt = performance.now();
      traffic.counting = false;
    },
  });
}

let ready: ReturnType<typeof rig> | null = null;

const api = {
  /**
   * Each of `n` confirmations: milliseconds to the durable receipt and to the end of the
   * confirmation, and the bridge calls and commits between the confirmation and the durable receipt.
   */
  async timeSaves(n: number): Promise<Array<{ durable: number; whole: number; calls: number; commits: number; names: string[] }>> {
    ready ??= rig();
    const { cart, checkout, cards } = await ready;
    const runs: Array<{ durable: number; whole: number; calls: number; commits: number; names: string[] }> = [];
    for (let i = 0; i < n; i++) {
      cart.addItems(items);
      cart.applyCard(cards()[0]);
      await checkout.startPayment();
      const started = performance.now();
      Object.assign(traffic, { counting: true, calls: 0, commits: 0, inTransaction: false, names: [], started });
      const ok = await checkout.confirm({ payments: [{ method: 'cash', amount: 600, tendered: 1000 }], change: 400 });
      runs.push({ durable: durableAt - started, whole: performance.now() - started, calls: traffic.calls, commits: traffic.commits, names: traffic.names });
      if (!ok) throw new Error('the sale was not stored');
    }
    return runs;
  },
};

export type CheckoutScene = typeof api;
(window as unknown as { __checkout: CheckoutScene }).__checkout = api;
