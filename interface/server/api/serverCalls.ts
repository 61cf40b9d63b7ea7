// Every call the register makes to the back office, by route: the body it sends and the answer
// it gets. DeviceApi sends by this table, the demo server answers by it and the fake back office
// of the tests is held to it, so a route or an answer misspelt in one of them fails the type
// check (or, for the fake back office, its own answer). The answers the register relies on have
// a shape check; an answer failing it is a bad response. The catalogue has a request of its own
// (catalogFetch: tags, revisions and an answer too large for one parse).
import type { AdminKey } from '../../domain/adminKey';
import type { Client, LoyaltyCard } from '../../domain/saleRecords';
import type { QrPollResult, QrTicket } from './ownerAuthApi';
import type { BootstrapInfo, CashierAnswer, CashierRecord } from './records';
import { isBootstrap, isCardsAnswer, isCashierAnswer, isClientsAnswer, isHotkeysAnswer, isKeysAnswer, isReceiptRefunds } from './shapes';
import type { ReceiptRefundsAnswer, ScaleHotkeysAnswer } from './shapes';

type Doc = Record<string, unknown>;

interface Call<Body, Answer> {
  body: Body;
  answer: Answer;
}
/** A call without a body. */
type Get<Answer> = Call<undefined, Answer>;

export interface SaleAnswer {
  order: { _id: string; [field: string]: unknown };
}

export interface ServerCalls {
  // Start-up, the cashiers and their log-in.
  'GET /pos-terminal/bootstrap': Get<BootstrapInfo>;
  'GET /pos-terminal/cashiers': Get<{ cashiers?: CashierRecord[] }>;
  'GET /pos-terminal/cashiers/:id': Get<CashierAnswer>;
  'POST /pos-terminal/login': Call<{ cashierId: string; pin: string; takeover: boolean } | { pin: string }, CashierAnswer>;
  'POST /pos-terminal/approvals/redeem': Call<{ code: string; action: string }, CashierAnswer>;
  'POST /pos-terminal/qr/start': Call<Doc, QrTicket>;
  'POST /pos-terminal/qr/poll': Call<{ id: string; poll: string; takeover?: true }, QrPollResult>;
  'POST /pos-terminal/unlink': Call<Doc, unknown>;
  'POST /pos-terminal/session-events': Call<{ clientUuid: string; kind: 'open' | 'close'; cashierId: string; at: string }, unknown>;
  // The shop's copies.
  'GET /pos-terminal/clients': Get<{ clients: Client[] }>;
  'GET /pos-terminal/cards': Get<{ cards: LoyaltyCard[] }>;
  'GET /pos-terminal/keys': Get<{ keys: AdminKey[] }>;
  'GET /pos-terminal/zoziz/scale-hotkeys': Get<ScaleHotkeysAnswer>;
  // The queue.
  'POST /pos-terminal/sales': Call<Doc, SaleAnswer>;
  'POST /pos-terminal/refunds': Call<Doc, unknown>;
  'GET /pos-terminal/refunds': Get<ReceiptRefundsAnswer>;
  'POST /pos-terminal/cart-sessions': Call<
    { uuid: string; outcome: string; cashierId: string; startedAt: string; endedAt: string; removals: unknown[] },
    unknown
  >;
  'POST /pos-terminal/cash-movements': Call<Doc, unknown>;
  // Items.
  'GET /pos-terminal/items/:id': Get<{ item: Doc }>;
  'PUT /pos-terminal/items/:id': Call<Doc, { item?: Doc; skipped?: unknown }>;
  'POST /pos-terminal/items': Call<Doc, { item: Doc }>;
  'POST /pos-terminal/items/auto-code': Call<{ cashierId: string }, { code: string }>;
  'POST /pos-terminal/items/weight-code': Call<{ cashierId: string }, { barcode: string; plu: unknown }>;
  'GET /pos-terminal/barcode-suggestions/:code': Get<{ suggestions: Array<{ name: string }> }>;
  // Stock documents; their answers are read by their own screens.
  'GET /pos-terminal/transfers': Get<unknown>;
  'GET /pos-terminal/transfers/stock': Get<unknown>;
  'GET /pos-terminal/transfers/:id': Get<unknown>;
  'POST /pos-terminal/transfers': Call<Doc, unknown>;
  'POST /pos-terminal/transfers/:id/receive': Call<{ cashierId: string; lines: unknown[] }, unknown>;
  'POST /pos-terminal/transfers/:id/cancel': Call<{ cashierId: string }, unknown>;
  'GET /pos-terminal/purchases/meta': Get<unknown>;
  'GET /pos-terminal/purchases/costs': Get<unknown>;
  'POST /pos-terminal/purchases': Call<Doc, unknown>;
  'GET /pos-terminal/receipts': Get<{ receipts: unknown[] }>;
  'POST /pos-terminal/writeoffs': Call<Doc, { writeoff: { docNo: unknown } }>;
  'POST /pos-terminal/stock-set': Call<Doc, unknown>;
}

export type RouteName = keyof ServerCalls;
export type CallBody<N extends RouteName> = ServerCalls[N]['body'];
export type CallAnswer<N extends RouteName> = ServerCalls[N]['answer'];
export type AnswerCheck<T> = (v: unknown) => v is T;

/** The answers checked before the register takes them. */
export const ANSWER_CHECKS: { readonly [N in RouteName]?: AnswerCheck<CallAnswer<N>> } = {
  'GET /pos-terminal/bootstrap': isBootstrap,
  'GET /pos-terminal/cashiers/:id': isCashierAnswer,
  'GET /pos-terminal/clients': isClientsAnswer,
  'GET /pos-terminal/cards': isCardsAnswer,
  'GET /pos-terminal/keys': isKeysAnswer,
  'GET /pos-terminal/zoziz/scale-hotkeys': isHotkeysAnswer,
  'GET /pos-terminal/refunds': isReceiptRefunds,
};

/** The route's method and its path with each ":name" replaced by the next parameter, encoded. */
export function routePath(name: RouteName, params: readonly string[] = []): { method: 'GET' | 'POST' | 'PUT'; path: string } {
  const [method, pattern] = name.split(' ') as ['GET' | 'POST' | 'PUT', string];
  let next = 0;
  const path = pattern.replace(/:[a-zA-Z]+/g, () => encodeURIComponent(params[next++] ?? ''));
  return { method, path };
}
