import { describe, expect, it } from 'vitest';
import { ApiError } from '../api/apiError';
import { linkWithPassword, type LinkOutcome } from './ownerLink';

const base = 'http://127.0.0.1:1/api';
const login = { user: 'owner', password: 'secret', deviceName: 'Касса 1' };

describe('linking by the owner sign-in', () => {
  it('registers under the owner token and answers the link', async () => {
    const calls: string[] = [];
    const outcome = await linkWithPassword(
      {
        ownerLogin: async (_b, user, password) => (calls.push(`login ${user}/${password}`), { token: 'owner-tok' }),
        registerDevice: async (_b, token, name) => (calls.push(`register ${token} ${name}`), { deviceToken: 'dev-tok' }),
      },
      base,
      login,
    );
    expect(outcome).toEqual({ kind: 'linked', cfg: { serverUrl: base, deviceToken: 'dev-tok' } });
    expect(calls).toEqual(['login owner/secret', 'register owner-tok Касса 1']);
  });

  it.each<[string, () => Promise<{ token?: string }>, () => Promise<{ deviceToken?: string }>, LinkOutcome]>([
    ['a wrong password', async () => Promise.reject(new ApiError('bad credentials', 401)), async () => ({ deviceToken: 'x' }), { kind: 'wrongLogin' }],
    ['an owner without the right', async () => ({ token: 't' }), async () => Promise.reject(new ApiError('no', 403)), { kind: 'forbidden' }],
    ['no device token in the answer', async () => ({ token: 't' }), async () => ({}), { kind: 'forbidden' }],
    ['no server', async () => Promise.reject(new ApiError('fetch failed', 0)), async () => ({ deviceToken: 'x' }), { kind: 'failed', message: 'fetch failed' }],
    ['a server failure', async () => ({ token: 't' }), async () => Promise.reject(new ApiError('boom', 500)), { kind: 'failed', message: 'boom' }],
  ])('%s', async (_name, ownerLogin, registerDevice, expected) => {
    expect(await linkWithPassword({ ownerLogin, registerDevice }, base, login)).toEqual(expected);
  });
});
