// Card-terminal secrets at rest: a terminal's token and refresh token live sealed in `secrets`.
import type { KvStore } from './kvStore';
import { seal } from './vault';

type Terminal = Record<string, unknown>;

function hasPlainSecret(t: unknown): t is Terminal {
  if (!t || typeof t !== 'object') return false;
  const { token, refreshToken } = t as Terminal;
  return (typeof token === 'string' && token !== '') || (typeof refreshToken === 'string' && refreshToken !== '');
}

/**
 * Start-up: when any terminal still holds a secret in the open, the list is written again with the
 * secrets sealed. When a seal fails nothing is written: the next start tries again, and no
 * terminal loses its secrets on the way.
 */
export async function resealTerminalSecrets(store: KvStore): Promise<boolean> {
  const list = await store.getKV<unknown>('terminals');
  if (!Array.isArray(list) || !list.some(hasPlainSecret)) return false;
  const sealed: unknown[] = [];
  for (const t of list) {
    if (!hasPlainSecret(t)) {
      sealed.push(t);
      continue;
    }
    const { token, refreshToken, ...rest } = t;
    const secrets = await seal({ token, refreshToken });
    if (!secrets) return false;
    sealed.push({ ...rest, secrets });
  }
  await store.setKV('terminals', sealed);
  return true;
}
