// Calls of a linked register. One DeviceApi per link: a new link means a new client.
import { cashierTokenFor } from './cashierTokens';
import { withQueueReport } from './queueReport';
import { isBootstrap, isCashierAnswer } from './shapes';
import { DEFAULT_TIMEOUT_MS, requestJson } from './transport';
import type { FetchLike, ShapeCheck } from './transport';
import type { QrPollResult, QrTicket } from './ownerAuthApi';
import { zozizVersion } from '../foundation/values/version';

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
}
