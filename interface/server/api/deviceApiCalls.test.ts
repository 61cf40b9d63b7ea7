// What each register call sends: method, path with its query, body, time-out and whether the
// cashier's token rides along. A recording transport stands in for the server.
import { afterEach, describe, expect, it } from 'vitest';
import { clearCashierTokens, rememberCashierToken } from '../login/cashierTokens';
import { DeviceApi } from './deviceApi';
import type { FetchInit } from './platformFetch';

interface Sent {
  method: string;
  url: string;
  body: unknown;
  limit?: number;
  cashierToken?: string;
}

function recorder(answer: unknown = {}, status = 200) {
  const sent: Sent[] = [];
  const fetch = async (url: string, init: FetchInit) => {
    const headers = init.headers as Record<string, string>;
    sent.push({
      method: String(init.method),
      url: url.replace('https://shop.example/api', ''),
      body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
      limit: init.transferTimeoutMs,
      cashierToken: headers['x-cashier-token'],
    });
    return new Response(JSON.stringify(answer), { status });
  };
  return { sent, api: new DeviceApi({ serverUrl: 'https://shop.example/api', deviceToken: 'dev' }, fetch, '0.4.36') };
}

afterEach(() => clearCashierTokens());

describe('register calls', () => {
  const cases: Array<{ name: string; call: (api: DeviceApi) => Promise<unknown>; want: Partial<Sent> }> = [
    { name: 'sale', call: (a) => a.sale({ clientUuid: 'u' }), want: { method: 'POST', url: '/pos-terminal/sales', body: { clientUuid: 'u' }, limit: 20_000 } },
    { name: 'refund', call: (a) => a.refund({ clientUuid: 'u' }), want: { method: 'POST', url: '/pos-terminal/refunds', limit: 20_000 } },
    {
      name: 'cash move with auto only when true',
      call: (a) => a.cashMove({ uuid: 'm', kind: 'in', amount: 5, at: 't', auto: false }),
      want: { url: '/pos-terminal/cash-movements', body: { clientUuid: 'm', kind: 'in', amount: 5, at: 't' } },
    },
    {
      name: 'cart session',
      call: (a) => a.cartSession({ uuid: 's', outcome: 'idle', cashierId: 'c1', startedAt: 'a', endedAt: 'b', removals: [], status: 'pending' } as never),
      want: { url: '/pos-terminal/cart-sessions', body: { uuid: 's', outcome: 'idle', cashierId: 'c1', startedAt: 'a', endedAt: 'b', removals: [] } },
    },
    { name: 'item by id', call: (a) => a.getItem('a/b', 'c1'), want: { method: 'GET', url: '/pos-terminal/items/a%2Fb?cashierId=c1', cashierToken: 'tok' } },
    {
      name: 'queued item edit',
      call: (a) => a.saveItem('i1', 'c1', { name: 'X' }, { createdAt: 't', cashierToken: 'ct', base: { name: 'W' } }),
      want: {
        method: 'PUT',
        url: '/pos-terminal/items/i1',
        body: { cashierId: 'c1', name: 'X', createdAt: 't', cashierToken: 'ct', base: { name: 'W' } },
        cashierToken: 'tok',
      },
    },
    {
      name: 'queued new item',
      call: (a) => a.createItem('c1', { name: 'X' }, 'local-1', { createdAt: 't' }),
      want: { method: 'POST', url: '/pos-terminal/items', body: { cashierId: 'c1', clientUuid: 'local-1', name: 'X', createdAt: 't' } },
    },
    { name: 'receipt refunds', call: (a) => a.receiptRefunds('r 1'), want: { url: '/pos-terminal/refunds?receipt=r+1' } },
    {
      name: 'transfer stock',
      call: (a) => a.transfers('c1').stock(['a', 'b']),
      want: { url: '/pos-terminal/transfers/stock?cashierId=c1&ids=a%2Cb', cashierToken: 'tok' },
    },
    {
      name: 'transfer create',
      call: (a) => a.transfers('c1').create({ to: 'p2' }),
      want: { method: 'POST', url: '/pos-terminal/transfers', body: { cashierId: 'c1', to: 'p2' }, limit: 20_000 },
    },
    {
      name: 'purchase costs',
      call: (a) => a.purchases('c1').costs(['a'], 'sup'),
      want: { url: '/pos-terminal/purchases/costs?cashierId=c1&ids=a&supplierId=sup' },
    },
    { name: 'purchase create', call: (a) => a.purchases('c1').create({ lines: [] }), want: { limit: 30_000, body: { cashierId: 'c1', lines: [] } } },
    { name: 'shop receipts', call: (a) => a.shopReceipts('c1', '2026-03-01'), want: { url: '/pos-terminal/receipts?cashierId=c1&day=2026-03-01' } },
    {
      name: 'write-off',
      call: (a) => a.writeoff({ cashierId: 'c1', lines: [] }),
      want: { url: '/pos-terminal/writeoffs', body: { cashierId: 'c1', lines: [] }, limit: 30_000, cashierToken: 'tok' },
    },
    { name: 'stock set', call: (a) => a.stockSet({ cashierId: 'c2' }), want: { url: '/pos-terminal/stock-set', cashierToken: undefined } },
    { name: 'barcode suggestions', call: (a) => a.barcodeSuggestions('4870'), want: { method: 'GET', url: '/pos-terminal/barcode-suggestions/4870' } },
  ];

  it.each(cases)('$name', async ({ call, want }) => {
    rememberCashierToken('c1', 'tok');
    const { sent, api } = recorder({ refunds: [] });
    await call(api).catch(() => undefined);
    expect(sent[0]).toMatchObject(want);
  });

  it('a missing hot-key layout (404) answers null; another failure fails', async () => {
    expect(await recorder({ message: 'no' }, 404).api.scaleHotkeys()).toBeNull();
    await expect(recorder({ message: 'no' }, 500).api.scaleHotkeys()).rejects.toMatchObject({ status: 500 });
    expect(await recorder({ keyCount: 2, itemIds: ['a', null], saved: true }).api.scaleHotkeys()).toEqual({ keyCount: 2, itemIds: ['a', null], saved: true });
  });

  it.each([
    ['clients', (a: DeviceApi) => a.clients(), { clients: [{ name: 'no id' }] }],
    ['cards', (a: DeviceApi) => a.cards(), { cards: [{ _id: 'k', code: 7 }] }],
    ['keys', (a: DeviceApi) => a.keys(), { keys: {} }],
    ['receipt refunds', (a: DeviceApi) => a.receiptRefunds('r'), { refunds: [{ clientUuid: 'x', refundedAt: 't', method: 'gift', total: 1, items: [] }] }],
  ] as const)('%s of the wrong shape are a bad response', async (_n, call, body) => {
    await expect(call(recorder(body).api)).rejects.toMatchObject({ status: 0, code: 'BAD_RESPONSE' });
  });
});
