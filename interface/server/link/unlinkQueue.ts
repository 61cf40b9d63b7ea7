// Unlinks the server did not hear about wait here (sealed) and are sent again later.
import { isRetryable } from '../api/apiError';
import { DeviceApi } from '../api/deviceApi';
import type { KvStore } from '../shop/kvStore';
import type { FetchLike } from '../api/transport';
import { readSealedKV, writeSealedKV } from './vault';
import { StepChain } from '../shop/stepChain';
import type { DeviceConfig } from '../api/records';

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

/**
 * The queue of one store. Its reads and writes run on one chain, so an unlink queued while a retry
 * runs is never overwritten by the list the retry read; the server calls stay outside the chain.
 */
export class UnlinkQueue {
  private readonly chain = new StepChain();

  constructor(
    private readonly store: KvStore,
    private readonly fetchFn?: FetchLike,
  ) {}

  private async read(): Promise<DeviceConfig[]> {
    const list = await readSealedKV<unknown>(this.store, PENDING_UNLINKS_KEY);
    return Array.isArray(list) ? (list as DeviceConfig[]) : [];
  }

  /** Tells the server now; when it cannot be reached, the unlink waits in the queue. */
  async queue(cfg: DeviceConfig): Promise<void> {
    if (await unlinkDevice(cfg, this.fetchFn)) return;
    await this.chain.run(async () => {
      const list = await this.read();
      if (list.some((c) => c.deviceToken === cfg.deviceToken)) return;
      await writeSealedKV(this.store, PENDING_UNLINKS_KEY, [...list, { serverUrl: cfg.serverUrl, deviceToken: cfg.deviceToken }]);
    });
  }

  /** Sends every queued unlink again; those the server took (or refused for good) leave the queue. */
  async retry(): Promise<void> {
    const list = await this.chain.run(() => this.read());
    if (list.length === 0) return;
    const done = new Set<string>();
    for (const cfg of list) if (await unlinkDevice(cfg, this.fetchFn)) done.add(cfg.deviceToken);
    if (done.size === 0) return;
    await this.chain.run(async () => {
      const now = await this.read();
      await writeSealedKV(
        this.store,
        PENDING_UNLINKS_KEY,
        now.filter((c) => !done.has(c.deviceToken)),
      );
    });
  }
}
