// Linking this register by the owner's sign-in: the owner's token serves the registration call and
// is never kept. The answer is an outcome; the set-up screen words it.
import { ApiError } from '../api/apiError';
import type { OwnerAuthApi } from '../api/ownerAuthApi';
import type { DeviceConfig } from '../api/records';

export type LinkOutcome =
  | { kind: 'linked'; cfg: DeviceConfig }
  | { kind: 'wrongLogin' }
  /** The owner may not link registers (or the server gave no device token). */
  | { kind: 'forbidden' }
  | { kind: 'failed'; message: string };

export function linkFailure(e: unknown): Exclude<LinkOutcome, { kind: 'linked' }> {
  if (e instanceof ApiError && e.status === 401) return { kind: 'wrongLogin' };
  if (e instanceof ApiError && e.status === 403) return { kind: 'forbidden' };
  return { kind: 'failed', message: e instanceof Error ? e.message : String(e) };
}

export async function linkWithPassword(
  api: Pick<OwnerAuthApi, 'ownerLogin' | 'registerDevice'>,
  serverBase: string,
  login: { user: string; password: string; deviceName: string },
): Promise<LinkOutcome> {
  try {
    const { token } = (await api.ownerLogin(serverBase, login.user, login.password)) ?? {};
    const { deviceToken } = (await api.registerDevice(serverBase, String(token ?? ''), login.deviceName)) ?? {};
    if (typeof deviceToken !== 'string' || !deviceToken) return { kind: 'forbidden' };
    return { kind: 'linked', cfg: { serverUrl: serverBase, deviceToken } };
  } catch (e) {
    return linkFailure(e);
  }
}
