// Calls an owner makes before the register is linked. The owner's token lives only in these calls.
import { requestJson } from './transport';
import type { FetchLike } from './transport';

export interface QrTicket {
  id: string;
  poll: string;
  token: string;
  code: string | number;
}

export interface QrPollResult {
  status: string;
  name?: string;
  deviceName?: string;
  deviceToken?: string;
  cashier?: unknown;
  cashierToken?: string;
}

export class OwnerAuthApi {
  constructor(private readonly fetchFn?: FetchLike) {}

  private post<T>(base: string, path: string, body: unknown, headers?: Record<string, string>): Promise<T> {
    return requestJson<T>(`${base}${path}`, { method: 'POST', body: JSON.stringify(body), headers, fetch: this.fetchFn });
  }

  ownerLogin(base: string, username: string, password: string): Promise<{ token?: string }> {
    return this.post(base, '/auth/login', { username, password, session: false });
  }

  registerDevice(base: string, ownerToken: string, name: string): Promise<{ deviceToken?: string }> {
    return this.post(base, '/pos-terminal/devices', { name }, { authorization: `Bearer ${ownerToken}` });
  }

  qrStart(base: string, name: string): Promise<QrTicket> {
    return this.post(base, '/auth/qr/start', { kind: 'zoziz', name });
  }

  qrPoll(base: string, id: string, poll: string): Promise<QrPollResult> {
    return this.post(base, '/auth/qr/poll', { id, poll });
  }
}
