// Unlinks the server did not hear about wait here (sealed) and are sent again later.
import { isRetryable } from './apiError';
import { DeviceApi } from './deviceApi';
import type { DeviceConfig } from './deviceApi';
import type { KvStore } from './kvStore';
import type { FetchLike } from './transport';
import { readSealedKV, writeSealedKV } from './vault';

export const PENDING_UNLINKS_KEY = 'pendingUnlinks';
export const UNLINK_RETRY_LINKED_MS = 600_000;
export const UNLINK_RETRY_UNLINKED_MS = 15_000;

/** True when the server took the unlink, or refused that token for good. */
export async function unlinkDevice(cfg: DeviceConfig, fetchFn?: FetchLike): Promise<boolean> {
  try {
    await new DeviceApi(cfg, fetchFn).unlink();
    return true;
  } catch (e) {
    return !isRetryable(e);
  }
}

async function readQueue(store: KvStore): Promise<DeviceConfig[]> {
  const list = await readSealedKV<unknown>(store, PENDING_UNLINKS_KEY);
  return Array.isArray(list) ? (list as DeviceConfig[]) : [];
}

export async function queueUnlink(store: KvStore, cfg: DeviceConfig, fetchFn?: FetchLike): Promise<void> {
  if (await unlinkDevice(cfg, fetchFn)) return;
  const list = await readQueue(store);
  if (list.some((c) => c.deviceToken === cfg.deviceToken)) return;
  await writeSealedKV(store, PENDING_UNLINKS_KEY, [...list, { serverUrl: cfg.serverUrl, deviceToken: cfg.deviceToken }]);
}

export async function retryUnlinks(store: KvStore, fetchFn?: FetchLike): Promise<void> {
  const list = await readQueue(store);
  if (list.length === 0) return;
  const left: DeviceConfig[] = [];
  for (const cfg of list) {
    if (!(await unlinkDevice(cfg, fetchFn))) left.push(cfg);
  }
  if (left.length < list.length) await writeSealedKV(store, PENDING_UNLINKS_KEY, left);
}
