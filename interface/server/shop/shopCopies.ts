// The copies of server data the register needs before anyone can sell: the bootstrap when the
// server client becomes available, and the cashier list while nobody is logged in.
import type { DeviceApi } from '../api/deviceApi';
import type { BootstrapInfo, CashierRecord } from '../api/records';
import type { KvStore } from './kvStore';
import { setDeviceId } from '../link/deviceLink';

/**
 * After every bootstrap outside demo mode: the server's id of this register goes into the link.
 * Failing to write it only is logged; the bootstrap itself stands.
 */
export async function keepDeviceId(store: KvStore, boot: BootstrapInfo, demo: boolean): Promise<void> {
  if (demo) return;
  try {
    await setDeviceId(store, boot.device._id);
  } catch (e) {
    console.error('[zoziz] device id not stored', e instanceof Error ? e.message : e);
  }
}

/** Asks for the bootstrap and stores it; a failure goes to the handler and the cached one stays. */
export async function fetchBootstrap(
  api: DeviceApi,
  store: KvStore,
  opts: { demo: boolean; onError(e: unknown): void; setOnline(v: boolean): void },
): Promise<BootstrapInfo | null> {
  try {
    const boot = await api.bootstrap();
    opts.setOnline(true);
    await store.setKV('bootstrap', boot);
    await keepDeviceId(store, boot, opts.demo);
    return boot;
  } catch (e) {
    opts.onError(e);
    return null;
  }
}

/** The shop's cashiers for the log-in screen; a failure goes to the handler and the cached list stays. */
export async function refreshCashierList(api: DeviceApi, store: KvStore, onError: (e: unknown) => void): Promise<CashierRecord[] | null> {
  try {
    const answer = await api.cashiers();
    const list = Array.isArray(answer?.cashiers) ? answer.cashiers : [];
    await store.setKV('cashierList', list);
    return list;
  } catch (e) {
    onError(e);
    return null;
  }
}
