// Card-terminal secrets at rest: a terminal's token and refresh token live sealed in `secrets`.
import type { KvStore } from '../shop/kvStore';
import type { StoredTerminal } from '../../domain/storedTerminal';
import { seal } from './vault';

type Terminal = Record<string, unknown>;

function hasPlainSecret(t: unknown): t is Terminal {
  if (!t || typeof t !== 'object') return false;
  const { token, refreshToken } = t as Terminal;
  return (typeof token === 'string' && token !== '') || (typeof refreshToken === 'string' && refreshToken !== '');
}

/**
 * Start-up: when any terminal still holds a secret in the open, the list is written again with the
 * secrets sealed. A terminal whose secrets cannot be sealed is written without them: a secret
 * never stays on disk in the clear, and the terminal is paired again.
 */
export async function resealTerminalSecrets(store: KvStore): Promise<boolean> {
  const list = await store.getKV('terminals');
  if (!Array.isArray(list) || !list.some(hasPlainSecret)) return false;
  const sealed: StoredTerminal[] = [];
  for (const t of list) {
    if (!hasPlainSecret(t)) {
      sealed.push(t);
      continue;
    }
    const { token, refreshToken, ...rest } = t;
    // Each terminal on its own: one failing seal must not leave the whole list in the clear.
    const secrets = await seal({ token, refreshToken }).catch((e: unknown) => {
      console.warn(`[vault] a card terminal's secrets could not be sealed (${e instanceof Error ? e.message : String(e)})`);
      return null;
    });
    if (secrets) sealed.push({ ...rest, secrets });
    else {
      console.warn('[vault] a card terminal\'s secrets could not be sealed; it is kept without them');
      sealed.push(rest);
    }
  }
  await store.setKV('terminals', sealed);
  return true;
}
