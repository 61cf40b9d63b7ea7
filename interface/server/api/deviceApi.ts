// Calls of a linked register. One DeviceApi per link: a new link means a new client.
import { cashierTokenFor } from '../login/cashierTokens';
import { withQueueReport } from './queueReport';
import { fetchCatalog } from './catalogFetch';
import type { CatalogAnswer } from './catalogFetch';
import {
  isBootstrap,
  isCardsAnswer,
  isCashierAnswer,
  isClientsAnswer,
  isHotkeysAnswer,
  isKeysAnswer,
  isReceiptRefunds,
} from './shapes';
import { isApiError } from './apiError';
import { DEFAULT_TIMEOUT_MS, requestJson } from './transport';
import type { FetchLike, ShapeCheck } from './transport';
import type { QrPollResult, QrTicket } from './ownerAuthApi';
import { zozizVersion } from '../../foundation/values/version';

export interface DeviceConfig {
  serverUrl: string;
  deviceToken: string;
}

export interface CashierRecord {
  id: string;
  name: string;
  isOwner?: boolean;
  pointOfSale?: { _id: string; name: string } | null;
  permissions?: Record<string, unknown>;
  [field: string]: unknown;
}

export interface CashierAnswer {
  cashier: CashierRecord;
  cashierToken?: string;
}

export interface SessionEventPayload {
  uuid: string;
  kind: 'open' | 'close';
  cashierId: string;
  at: string;
}

export interface CartSessionPayload {
  uuid: string;
  outcome: string;
  cashierId: string;
  startedAt: string;
  endedAt: string;
  removals: unknown[];
}

export interface CashMovePayload {
  uuid: string;
  kind: string;
  amount: number;
  comment?: string;
  userId?: string;
  userToken?: unknown;
  at: string;
  auto?: boolean;
}

/** What a queued item or edit adds to its call: when it was made and by whose token. */
export interface QueuedItemCall {
  createdAt: string;
  cashierToken?: unknown;
  base?: unknown;
}

export interface SaleAnswer {
  order: { _id: string; [field: string]: unknown };
}

type Doc = Record<string, unknown>;

function query(params: Record<string, string | undefined>): string {
  const q = new URLSearchParams();
  for (const [k, v] of Object.entries(params)) if (v !== undefined) q.set(k, v);
  return q.toString();
}

export interface DeviceCall {
  method: 'GET' | 'POST' | 'PUT';
  path: string;
  body?: unknown;
  timeoutMs?: number;
  /** The cashier whose cached token goes into x-cashier-token. */
  cashierId?: string;
  check?: ShapeCheck;
}

export class DeviceApi {
  constructor(
    readonly cfg: DeviceConfig,
    private readonly fetchFn?: FetchLike,
    private readonly version: string = zozizVersion(),
  ) {}

  /** The headers of every register call; the catalogue request builds on them. */
  deviceHeaders(): Record<string, string> {
    return { 'x-device-token': this.cfg.deviceToken, 'x-zoziz-version': this.version };
  }

  /** One register call; every call of the table goes through here. */
  call<T>(c: DeviceCall): Promise<T> {
    const headers = this.deviceHeaders();
    const token = cashierTokenFor(c.cashierId);
    if (token) headers['x-cashier-token'] = token;
    return requestJson<T>(
      `${this.cfg.serverUrl}${c.path}`,
      {
        method: c.method,
        headers,
        body: c.body === undefined ? undefined : JSON.stringify(c.body),
        timeoutMs: c.timeoutMs ?? DEFAULT_TIMEOUT_MS,
        fetch: this.fetchFn,
      },
      c.check,
    );
  }

  bootstrap<T = unknown>(): Promise<T> {
    return this.call({ method: 'GET', path: withQueueReport('/pos-terminal/bootstrap'), check: isBootstrap });
  }

  cashiers(): Promise<{ cashiers?: CashierRecord[] }> {
    return this.call({ method: 'GET', path: '/pos-terminal/cashiers' });
  }

  login(cashierId: string, pin: string, takeover = false): Promise<CashierAnswer> {
    const body = cashierId ? { cashierId, pin, takeover: takeover === true } : { pin };
    return this.call({ method: 'POST', path: '/pos-terminal/login', body });
  }

  redeemApproval(code: string, action: string): Promise<CashierAnswer> {
    return this.call({ method: 'POST', path: '/pos-terminal/approvals/redeem', body: { code, action } });
  }

  qrStart(): Promise<QrTicket> {
    return this.call({ method: 'POST', path: '/pos-terminal/qr/start', body: {} });
  }

  qrPoll(id: string, poll: string, takeover = false): Promise<QrPollResult> {
    const body = takeover === true ? { id, poll, takeover: true } : { id, poll };
    return this.call({ method: 'POST', path: '/pos-terminal/qr/poll', body });
  }

  unlink(): Promise<unknown> {
    return this.call({ method: 'POST', path: '/pos-terminal/unlink', body: {}, timeoutMs: 5_000 });
  }

  cashier(id: string): Promise<CashierAnswer> {
    return this.call({
      method: 'GET',
      path: withQueueReport(`/pos-terminal/cashiers/${encodeURIComponent(id)}`),
      cashierId: id,
      check: isCashierAnswer,
    });
  }

  sessionEvent(event: SessionEventPayload): Promise<unknown> {
    return this.call({
      method: 'POST',
      path: '/pos-terminal/session-events',
      body: { clientUuid: event.uuid, kind: event.kind, cashierId: event.cashierId, at: event.at },
    });
  }
  catalog(etag?: string, since?: number): Promise<CatalogAnswer> {
    return fetchCatalog(`${this.cfg.serverUrl}/pos-terminal/catalog`, this.deviceHeaders(), etag, since, this.fetchFn);
  }

  clients<T = Doc>(): Promise<{ clients: T[] }> {
    return this.call({ method: 'GET', path: '/pos-terminal/clients', check: isClientsAnswer });
  }

  cards<T = Doc>(): Promise<{ cards: T[] }> {
    return this.call({ method: 'GET', path: '/pos-terminal/cards', check: isCardsAnswer });
  }

  keys<T = Doc>(): Promise<{ keys: T[] }> {
    return this.call({ method: 'GET', path: '/pos-terminal/keys', check: isKeysAnswer });
  }

  /** A server without the hot-key layout answers 404: then there is none (null). */
  async scaleHotkeys(): Promise<{ keyCount: number; itemIds: Array<string | null>; saved: boolean } | null> {
    try {
      return await this.call({ method: 'GET', path: '/pos-terminal/zoziz/scale-hotkeys', check: isHotkeysAnswer });
    } catch (e) {
      if (isApiError(e) && e.status === 404) return null;
      throw e;
    }
  }

  sale(payload: Doc): Promise<SaleAnswer> {
    return this.call({ method: 'POST', path: '/pos-terminal/sales', body: payload, timeoutMs: 20_000 });
  }

  refund(payload: Doc): Promise<unknown> {
    return this.call({ method: 'POST', path: '/pos-terminal/refunds', body: payload, timeoutMs: 20_000 });
  }

  receiptRefunds<T = Doc>(uuid: string): Promise<{ refunds: T[] }> {
    return this.call({ method: 'GET', path: `/pos-terminal/refunds?${query({ receipt: uuid })}`, timeoutMs: 6_000, check: isReceiptRefunds });
  }

  cartSession(s: CartSessionPayload): Promise<unknown> {
    const { uuid, outcome, cashierId, startedAt, endedAt, removals } = s;
    return this.call({ method: 'POST', path: '/pos-terminal/cart-sessions', body: { uuid, outcome, cashierId, startedAt, endedAt, removals } });
  }

  cashMove(m: CashMovePayload): Promise<unknown> {
    const body: Doc = { clientUuid: m.uuid, kind: m.kind, amount: m.amount, comment: m.comment, userId: m.userId, userToken: m.userToken, at: m.at };
    if (m.auto === true) body.auto = true;
    return this.call({ method: 'POST', path: '/pos-terminal/cash-movements', body });
  }

  getItem<T = Doc>(id: string, cashierId: string): Promise<{ item: T }> {
    return this.call({ method: 'GET', path: `/pos-terminal/items/${encodeURIComponent(id)}?${query({ cashierId })}`, cashierId });
  }

  saveItem<T = unknown>(id: string, cashierId: string, patch: Doc, queued?: QueuedItemCall): Promise<T> {
    const body: Doc = { cashierId, ...patch };
    if (queued) Object.assign(body, { createdAt: queued.createdAt, cashierToken: queued.cashierToken, base: queued.base });
    return this.call({ method: 'PUT', path: `/pos-terminal/items/${encodeURIComponent(id)}`, body, cashierId });
  }

  createItem<T = { item: Doc }>(cashierId: string, item: Doc, clientUuid: string, queued?: QueuedItemCall): Promise<T> {
    const body: Doc = { cashierId, clientUuid, ...item };
    if (queued) Object.assign(body, { createdAt: queued.createdAt, cashierToken: queued.cashierToken });
    return this.call({ method: 'POST', path: '/pos-terminal/items', body, cashierId });
  }

  autoCode(cashierId: string): Promise<{ code: string }> {
    return this.call({ method: 'POST', path: '/pos-terminal/items/auto-code', body: { cashierId }, cashierId });
  }

  weightCode(cashierId: string): Promise<{ barcode: string; plu: unknown }> {
    return this.call({ method: 'POST', path: '/pos-terminal/items/weight-code', body: { cashierId }, cashierId });
  }

  barcodeSuggestions(code: string): Promise<{ suggestions: Array<{ name: string }> }> {
    return this.call({ method: 'GET', path: `/pos-terminal/barcode-suggestions/${encodeURIComponent(code)}` });
  }

  transfers(cashierId: string) {
    const q = (extra: Record<string, string | undefined> = {}) => query({ cashierId, ...extra });
    const base = '/pos-terminal/transfers';
    return {
      list: (filters: Record<string, string | undefined> = {}) => this.call({ method: 'GET', path: `${base}?${q(filters)}`, cashierId }),
      get: (id: string) => this.call({ method: 'GET', path: `${base}/${encodeURIComponent(id)}?${q()}`, cashierId }),
      stock: (ids: string[]) => this.call({ method: 'GET', path: `${base}/stock?${q({ ids: ids.join(',') })}`, cashierId }),
      create: (doc: Doc) => this.call({ method: 'POST', path: base, body: { cashierId, ...doc }, timeoutMs: 20_000, cashierId }),
      receive: (id: string, lines: unknown[]) =>
        this.call({ method: 'POST', path: `${base}/${encodeURIComponent(id)}/receive`, body: { cashierId, lines }, timeoutMs: 20_000, cashierId }),
      cancel: (id: string) => this.call({ method: 'POST', path: `${base}/${encodeURIComponent(id)}/cancel`, body: { cashierId }, timeoutMs: 20_000, cashierId }),
    };
  }

  purchases(cashierId: string) {
    const base = '/pos-terminal/purchases';
    return {
      meta: () => this.call({ method: 'GET', path: `${base}/meta?${query({ cashierId })}`, cashierId }),
      costs: (ids: string[], supplierId?: string) =>
        this.call({ method: 'GET', path: `${base}/costs?${query({ cashierId, ids: ids.join(','), supplierId })}`, cashierId }),
      create: (doc: Doc) => this.call({ method: 'POST', path: base, body: { cashierId, ...doc }, timeoutMs: 30_000, cashierId }),
    };
  }

  shopReceipts(cashierId: string, day: string): Promise<{ receipts: unknown[] }> {
    return this.call({ method: 'GET', path: `/pos-terminal/receipts?${query({ cashierId, day })}`, cashierId });
  }

  writeoff(doc: Doc & { cashierId?: string }): Promise<{ writeoff: { docNo: unknown } }> {
    return this.call({ method: 'POST', path: '/pos-terminal/writeoffs', body: doc, timeoutMs: 30_000, cashierId: doc.cashierId });
  }

  stockSet(doc: Doc & { cashierId?: string }): Promise<unknown> {
    return this.call({ method: 'POST', path: '/pos-terminal/stock-set', body: doc, timeoutMs: 30_000, cashierId: doc.cashierId });
  }
}
