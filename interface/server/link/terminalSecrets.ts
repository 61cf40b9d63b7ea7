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
 * secrets sealed. A terminal whose secrets cannot be sealed is written without them (it is paired
 * again) when another's could be. When not one could be sealed (no vault, or it fails), nothing is
 * written and the answer is false: the list stays as it was and the next start tries again.
 */
export async function resealTerminalSecrets(store: KvStore): Promise<boolean> {
  const list = await store.getKV('terminals');
  if (!Array.isArray(list) || !list.some(hasPlainSecret)) return false;
  const sealed: StoredTerminal[] = [];
  let anySealed = false;
  for (const t of list) {
    if (!hasPlainSecret(t)) {
      sealed.push(t);
      continue;
    }
    const { token, refreshToken, ...rest } = t;
    // Each terminal on its own: one failing seal must not leave the others in the clear.
    let why = '';
    const secrets = await seal({ token, refreshToken }).catch((e: unknown) => {
      why = `: ${e instanceof Error ? e.message : String(e)}`;
      return null;
    });
    if (secrets) {
      anySealed = true;
      sealed.push({ ...rest, secrets });
    } else {
      console.warn(`[vault] a card terminal's secrets could not be sealed${why}`);
      sealed.push(rest);
    }
  }
  if (!anySealed) return false;
  await store.setKV('terminals', sealed);
  return true;
}
