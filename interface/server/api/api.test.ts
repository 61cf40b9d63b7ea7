import { afterAll, afterEach, beforeAll, describe, expect, it, vi } from 'vitest';
import { startFakeServer } from '../../tests/fakeServer/server';
import type { Fault, FakeBackOffice } from '../../tests/fakeServer/server';
import { ApiError, classifyApiError, conflictDeviceName, errorFromResponse, isRevokedDevice } from './apiError';
import { clearCashierTokens, rememberCashierToken } from '../login/cashierTokens';
import { DeviceApi } from './deviceApi';
import { OwnerAuthApi } from './ownerAuthApi';
import { resetQueueReport, setQueueReport } from './queueReport';
import { isSafeServerUrl, normaliseServerUrl, publicBaseOf } from './serverUrl';
import { postAndForget, requestJson } from './transport';
import type { FetchLike } from './transport';

const nodeFetch = (url: string, init: RequestInit) => globalThis.fetch(url, init);

let server: FakeBackOffice;
let api: DeviceApi;

beforeAll(async () => {
  server = await startFakeServer({ cashiers: [{ id: 'c1', name: 'Айгүл Серікова', pin: '1234' }] });
  const device = server.linkDevice('Касса 1');
  api = new DeviceApi({ serverUrl: server.base, deviceToken: device.token }, nodeFetch, '0.4.36');
});
afterAll(() => server.stop());
afterEach(() => {
  server.clearFaults();
  clearCashierTokens();
  resetQueueReport();
});

async function failure(p: Promise<unknown>): Promise<ApiError> {
  try {
    await p;
  } catch (e) {
    expect(e).toBeInstanceOf(ApiError);
    return e as ApiError;
  }
  throw new Error('expected the call to fail');
}

describe('error mapping of a call', () => {
  const cases: Array<{ name: string; fault: Fault; message: string | RegExp; status: number; code?: string; cls: string }> = [
    { name: 'cut connection', fault: { kind: 'drop' }, message: 'Нет связи с сервером', status: 0, cls: 'offline' },
    {
      name: 'server error with only an error text',
      fault: { kind: 'status', status: 500, body: { error: 'db down' } },
      message: 'db down',
      status: 500,
      cls: 'serverBusy',
    },
    { name: 'HTML from a proxy', fault: { kind: 'notJson', status: 502 }, message: 'Ошибка сервера (502)', status: 502, cls: 'serverBusy' },
    { name: 'rate limit', fault: { kind: 'status', status: 429, body: { message: 'slow down' } }, message: 'slow down', status: 429, cls: 'serverBusy' },
    {
      name: 'success that is not JSON',
      fault: { kind: 'notJson' },
      message: 'Сервер ответил не так, как ждёт касса (pos-terminal/bootstrap) — повторим позже',
      status: 0,
      code: 'BAD_RESPONSE',
      cls: 'offline',
    },
    {
      name: 'success of the wrong shape',
      fault: { kind: 'badShape' },
      message: /\(pos-terminal\/bootstrap\)/,
      status: 0,
      code: 'BAD_RESPONSE',
      cls: 'offline',
    },
    { name: 'revoked device with a code', fault: { kind: 'revoked' }, message: 'device revoked', status: 401, code: 'DEVICE_REVOKED', cls: 'revoked' },
    { name: 'revoked device named by the message only', fault: { kind: 'revoked', withCode: false }, message: 'device revoked', status: 401, cls: 'revoked' },
    {
      name: 'rejected',
      fault: { kind: 'status', status: 422, body: { message: 'bad', code: 'BAD' } },
      message: 'bad',
      status: 422,
      code: 'BAD',
      cls: 'rejected',
    },
  ];
  it.each(cases)('$name', async ({ fault, message, status, code, cls }) => {
    server.failNext('GET /pos-terminal/bootstrap', fault);
    const e = await failure(api.bootstrap());
    if (typeof message === 'string') expect(e.message).toBe(message);
    else expect(e.message).toMatch(message);
    expect(e.status).toBe(status);
    expect(e.offline).toBe(status === 0);
    expect(e.code).toBe(code);
    expect(classifyApiError(e)).toBe(cls);
  });

  it('a cashier signed in elsewhere on the re-check', async () => {
    server.failNext('GET /pos-terminal/cashiers/:id', { kind: 'elsewhere', deviceName: 'Касса 2' });
    const e = await failure(api.cashier('c1'));
    expect([e.status, e.code, classifyApiError(e), conflictDeviceName(e)]).toEqual([409, 'CASHIER_ELSEWHERE', 'elsewhere', 'Касса 2']);
  });

  it('a server that never answers times out as offline', async () => {
    server.failNext('GET /pos-terminal/cashiers', { kind: 'hang' });
    const e = await failure(requestJson(`${server.base}/pos-terminal/cashiers`, { timeoutMs: 200, fetch: nodeFetch, headers: api.deviceHeaders() }));
    expect([e.message, e.status]).toEqual(['Нет связи с сервером', 0]);
  });

  // The transport and the clock are the test's: the head arrives, twice the head limit passes
  // with the body silent, then the body comes. A real server and clock would race the head
  // against the limit on a loaded machine.
  it('the time-out covers only the head: a slow body is still read', async () => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout'] });
    try {
      let body!: ReadableStreamDefaultController<Uint8Array>;
      let headSent!: () => void;
      const headed = new Promise<void>((resolve) => (headSent = resolve));
      const slowBody: FetchLike = async () => {
        const res = new Response(new ReadableStream<Uint8Array>({ start: (c) => void (body = c) }), { status: 200 });
        headSent();
        return res;
      };
      const call = requestJson<{ cashiers: unknown[] }>(`${server.base}/pos-terminal/cashiers`, { timeoutMs: 1_000, fetch: slowBody });
      await headed;
      await vi.advanceTimersByTimeAsync(2_000);
      body.enqueue(new TextEncoder().encode(JSON.stringify({ cashiers: [{ id: 'c1', name: 'Айгүл Серікова' }] })));
      body.close();
      expect((await call).cashiers).toHaveLength(1);
    } finally {
      vi.useRealTimers();
    }
  });

  // The transport and the clock are the test's: pieces 250 ms apart against a limit of 1 s, so the
  // body takes longer than the limit in all, never between two pieces; or one piece, then silence.
  // A real trickle on a loaded machine stretches each gap and the whole call with it.
  it.each([
    { name: 'a body that stops moving fails as offline', pieces: 1, ok: false },
    { name: 'a body that keeps moving is read to its end', pieces: 8, ok: true },
  ])('$name', async ({ pieces, ok }) => {
    vi.useFakeTimers({ toFake: ['setTimeout', 'clearTimeout', 'Date'] });
    try {
      const text = new TextEncoder().encode(JSON.stringify({ cashiers: [{ id: 'c1', name: 'Айгүл Серікова' }] }));
      let body!: ReadableStreamDefaultController<Uint8Array>;
      let headSent!: () => void;
      const headed = new Promise<void>((resolve) => (headSent = resolve));
      const trickling: FetchLike = async () => {
        const res = new Response(new ReadableStream<Uint8Array>({ start: (c) => void (body = c) }), { status: 200 });
        headSent();
        return res;
      };
      const started = Date.now();
      const call = requestJson<{ cashiers: unknown[] }>(`${server.base}/pos-terminal/cashiers`, { bodyStallMs: 1_000, fetch: trickling });
      call.catch(() => undefined);
      await headed;
      const size = Math.ceil(text.length / 8);
      for (let i = 0; i < pieces; ++i) {
        body.enqueue(text.slice(i * size, (i + 1) * size));
        await vi.advanceTimersByTimeAsync(250);
      }
      if (ok) {
        body.close();
        expect((await call).cashiers).toHaveLength(1);
        expect(Date.now() - started).toBeGreaterThan(1_000);
      } else {
        await vi.advanceTimersByTimeAsync(1_000);
        expect([(await failure(call)).message, (await failure(call)).status]).toEqual(['Нет связи с сервером', 0]);
      }
    } finally {
      vi.useRealTimers();
    }
  });

  it('a transport that never answers the abort still fails at the time-out', async () => {
    const deaf = () => new Promise<Response>(() => {});
    const e = await failure(requestJson(`${server.base}/pos-terminal/cashiers`, { timeoutMs: 100, fetch: deaf }));
    expect([e.message, e.status]).toEqual(['Нет связи с сервером', 0]);
    const deafBody = async () => new Response(new ReadableStream({ pull: () => new Promise(() => {}) }));
    const stalled = await failure(requestJson(`${server.base}/pos-terminal/cashiers`, { bodyStallMs: 100, fetch: deafBody }));
    expect(stalled.status).toBe(0);
  });

  it('hands the native side a transfer limit no shorter than the head wait or the stall limit', async () => {
    const seen: Array<number | undefined> = [];
    const spy = async (_url: string, init: { transferTimeoutMs?: number }) => {
      seen.push(init.transferTimeoutMs);
      return new Response('{}');
    };
    await requestJson(`${server.base}/x`, { fetch: spy });
    await requestJson(`${server.base}/x`, { fetch: spy, timeoutMs: 20_000 });
    expect(seen).toEqual([12_000, 20_000]);
  });

  it('a forgotten report still has the time-out', async () => {
    vi.useFakeTimers();
    try {
      let signal: AbortSignal | undefined;
      postAndForget(`${server.base}/client-errors`, { e: 1 }, (_url, init) => {
        signal = init.signal ?? undefined;
        return new Promise(() => {});
      });
      await vi.advanceTimersByTimeAsync(11_999);
      expect(signal?.aborted).toBe(false);
      await vi.advanceTimersByTimeAsync(1);
      expect(signal?.aborted).toBe(true);
    } finally {
      vi.useRealTimers();
    }
  });

  it('an empty success answers null without a check and fails with one', async () => {
    server.failNext('POST /pos-terminal/unlink', { kind: 'status', status: 204 });
    expect(await requestJson(`${server.base}/pos-terminal/unlink`, { method: 'POST', body: '{}', fetch: nodeFetch, headers: api.deviceHeaders() })).toBeNull();
    server.failNext('GET /pos-terminal/bootstrap', { kind: 'status', status: 200 });
    expect((await failure(api.bootstrap())).code).toBe('BAD_RESPONSE');
  });
});

describe('what a register call sends', () => {
  it('device headers always, the cashier token only for cashier calls with a cached token', async () => {
    await api.cashier('c1');
    rememberCashierToken('c1', 'tok-c1');
    await api.cashier('c1');
    await api.cashiers();
    const [first, second] = server.requestsTo('GET /pos-terminal/cashiers/:id').slice(-2);
    const list = server.requestsTo('GET /pos-terminal/cashiers').pop()!;
    expect(first.headers['x-device-token']).toBe(api.cfg.deviceToken);
    expect(first.headers['x-zoziz-version']).toBe('0.4.36');
    expect(first.headers['content-type']).toBe('application/json');
    expect(first.headers['x-cashier-token']).toBeUndefined();
    expect(second.headers['x-cashier-token']).toBe('tok-c1');
    expect(list.headers['x-cashier-token']).toBeUndefined();
  });

  it.each([
    { args: ['c1', '1234'] as const, body: { cashierId: 'c1', pin: '1234', takeover: false } },
    { args: ['c1', '1234', true] as const, body: { cashierId: 'c1', pin: '1234', takeover: true } },
    { args: ['', '1234'] as const, body: { pin: '1234' } },
  ])('login body for $args', async ({ args, body }) => {
    await api.login(...(args as unknown as [string, string, boolean?])).catch(() => undefined);
    expect(server.requestsTo('POST /pos-terminal/login').pop()!.body).toEqual(body);
  });

  it('the queue report rides only after a sync pass stored one', async () => {
    await api.bootstrap();
    expect([...server.requestsTo('GET /pos-terminal/bootstrap').pop()!.query.keys()]).toEqual([]);
    setQueueReport({ total: 3, errors: 1, oldestAt: '2026-01-02T03:04:05.000Z' });
    await api.bootstrap();
    await api.cashier('c1');
    expect(server.requestsTo('GET /pos-terminal/bootstrap').pop()!.query.get('queue')).toBe('3;1;2026-01-02T03:04:05.000Z');
    expect(server.requestsTo('GET /pos-terminal/cashiers/:id').pop()!.query.get('queue')).toBe('3;1;2026-01-02T03:04:05.000Z');
  });

  it('owner calls carry no device headers and the owner token only to register', async () => {
    const owner = new OwnerAuthApi(nodeFetch);
    const { token } = await owner.ownerLogin(server.base, 'owner', 'secret');
    const { deviceToken } = await owner.registerDevice(server.base, token!, 'Касса 3');
    expect(deviceToken).toBeTruthy();
    const login = server.requestsTo('POST /auth/login').pop()!;
    expect(login.body).toEqual({ username: 'owner', password: 'secret', session: false });
    expect(login.headers['x-device-token']).toBeUndefined();
    expect(server.requestsTo('POST /pos-terminal/devices').pop()!.headers.authorization).toBe(`Bearer ${token}`);
  });
});

describe('cashier QR log-in calls', () => {
  it('a confirmed ticket answers the cashier and a token; busy elsewhere is a conflict until takeover', async () => {
    const ticket = await api.qrStart();
    expect(await api.qrPoll(ticket.id, ticket.poll)).toEqual({ status: 'pending' });
    server.signInElsewhere('c1', 'Касса 9');
    server.qrApprove(ticket.id, 'c1');
    expect(await api.qrPoll(ticket.id, ticket.poll)).toMatchObject({ status: 'conflict', deviceName: 'Касса 9' });
    const ok = await api.qrPoll(ticket.id, ticket.poll, true);
    expect(ok).toMatchObject({ status: 'ok', cashier: { id: 'c1' }, cashierToken: expect.any(String) });
    const bodies = server.requestsTo('POST /pos-terminal/qr/poll').map((r) => r.body);
    expect(bodies.slice(-2)).toEqual([
      { id: ticket.id, poll: ticket.poll },
      { id: ticket.id, poll: ticket.poll, takeover: true },
    ]);
    server.activeOn.clear();
  });
});

describe('fake server', () => {
  it('answers a resent record id with the first answer', async () => {
    const event = { uuid: 'ev-1', kind: 'open' as const, cashierId: 'c1', at: '2026-01-01T00:00:00.000Z' };
    const first = await api.sessionEvent(event);
    server.failNext('POST /pos-terminal/session-events', { kind: 'drop' });
    await expect(api.sessionEvent(event)).rejects.toThrow('Нет связи с сервером');
    expect(await api.sessionEvent(event)).toEqual(first);
    expect(server.records.get('sessionEvents')?.size).toBe(1);
  });
});

describe('server addresses', () => {
  it.each([
    ['shop.example.kz//', 'https://shop.example.kz/api'],
    ['  https://shop.example.kz/api/ ', 'https://shop.example.kz/api'],
    ['HTTPS://Shop.example.kz/API', 'HTTPS://Shop.example.kz/API'],
    ['http://127.0.0.1:8080', 'http://127.0.0.1:8080/api'],
  ])('normalises %j', (typed, base) => {
    expect(normaliseServerUrl(typed)).toBe(base);
  });

  it.each([
    ['https://shop.example.kz/api', true],
    ['http://127.0.0.1:8080/api', true],
    ['http://localhost/api', true],
    ['http://[::1]:9/api', true],
    ['http://192.168.1.10/api', false],
    ['http://shop.example.kz/api', false],
    ['http://127.0.0.1.evil.kz/api', false],
    ['ftp://127.0.0.1/api', false],
  ])('plain http only to this machine: %s', (url, safe) => {
    expect(isSafeServerUrl(url)).toBe(safe);
  });

  it('refuses a plain-http server elsewhere without sending anything', async () => {
    let sent = false;
    const spy = async () => {
      sent = true;
      return new Response('{}');
    };
    const e = await failure(new DeviceApi({ serverUrl: 'http://10.0.0.5/api', deviceToken: 't' }, spy).bootstrap());
    expect([sent, e.status, e.code]).toEqual([false, 0, 'INSECURE_URL']);
  });

  it('public base drops the api ending', () => {
    expect(publicBaseOf('https://a.kz/api')).toBe('https://a.kz');
    expect(publicBaseOf('https://a.kz/api/')).toBe('https://a.kz');
  });
});

describe('revoked link rule', () => {
  it.each([
    [401, { message: 'device token revoked' }, true],
    [401, { message: 'Device not found' }, true],
    [401, { message: 'unauthorized' }, false],
    [401, { message: 'wrong pin', code: 'WRONG_PIN' }, false],
    [401, { message: 'cashier token of this device expired', code: 'CASHIER_TOKEN' }, false],
    [401, { message: 'gone', code: 'DEVICE_REVOKED' }, true],
    [403, { message: 'device blocked' }, false],
  ])('%i %j → %s', (status, body, revoked) => {
    expect(isRevokedDevice(errorFromResponse(status, body))).toBe(revoked);
  });
});
