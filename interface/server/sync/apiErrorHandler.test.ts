// The central handler: any answer counts as online, a revoked device returns to set-up once the
// cart is parked, and never while a payment runs.
import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/apiError';
import { createApiErrorHandler, parkOpenCart } from './apiErrorHandler';

const settle = () => new Promise((r) => setImmediate(r));

describe('createApiErrorHandler', () => {
  it.each([
    { name: 'no connection', e: new ApiError('Нет связи с сервером', 0), online: false, revoked: 0 },
    { name: 'a rejection', e: new ApiError('bad', 422), online: true, revoked: 0 },
    { name: 'a revoked device by code', e: new ApiError('x', 401, 'DEVICE_REVOKED'), online: true, revoked: 1 },
    { name: 'a revoked device by message', e: new ApiError('Device token revoked', 401), online: true, revoked: 1 },
    { name: 'a refused cashier token that mentions a device', e: new ApiError('device cashier token', 401, 'CASHIER_TOKEN'), online: true, revoked: 0 },
    { name: 'not a server error', e: new Error('boom'), online: null, revoked: 0 },
  ])('$name', async ({ e, online, revoked }) => {
    const seen = { online: null as boolean | null, revoked: 0 };
    const handle = createApiErrorHandler({ setOnline: (v) => (seen.online = v), parkOpenCart: async () => true, revoked: () => seen.revoked++ });
    handle(e);
    await settle();
    expect(seen).toEqual({ online, revoked });
  });
});

describe('parkOpenCart', () => {
  it('refuses while paying, holds otherwise, and a failed hold still parks', async () => {
    let held = 0;
    const logged: unknown[] = [];
    expect(await parkOpenCart({ paying: () => true, hold: async () => void held++ })).toBe(false);
    expect(await parkOpenCart({ paying: () => false, hold: async () => void held++ })).toBe(true);
    const failing = { paying: () => false, hold: () => Promise.reject(new Error('disk')) };
    expect(await parkOpenCart(failing, (e) => logged.push(e))).toBe(true);
    expect([held, logged.length]).toEqual([1, 1]);
    expect(await parkOpenCart(null)).toBe(true);
  });
});
