// The stored device link ("device"): server address, sealed device token, server's device id.
import type { DeviceConfig } from '../api/records';
import type { KvStore } from '../shop/kvStore';
import { isSealed, markResealed, seal, unseal } from './vault';

export interface StoredDeviceLink {
  serverUrl?: string;
  sealed?: string;
  deviceId?: string;
  /** Older versions kept the token in the open. */
  deviceToken?: string;
}

export type DeviceLinkState = { kind: 'none' } | { kind: 'ok'; cfg: DeviceConfig; deviceId?: string } | { kind: 'lost'; serverUrl: string; deviceId?: string };

export const DEVICE_KEY = 'device';

/** Stores the link with the token sealed; answers whether it could be sealed (and so stored). */
export async function saveDeviceLink(store: KvStore, cfg: DeviceConfig, deviceId?: string): Promise<boolean> {
  let sealedToken;
  try {
    sealedToken = await seal(cfg.deviceToken);
  } catch (e) {
    console.warn(`[vault] device link not stored: cannot seal (${e instanceof Error ? e.message : String(e)})`);
    return false;
  }
  if (!sealedToken) {
    console.warn('[vault] device link not stored: cannot seal (no vault)');
    return false;
  }
  const link: StoredDeviceLink = { serverUrl: cfg.serverUrl, sealed: sealedToken.sealed };
  if (deviceId) link.deviceId = deviceId;
  await store.setKV(DEVICE_KEY, link);
  return true;
}

async function cachedDeviceId(store: KvStore): Promise<string | undefined> {
  try {
    const boot = await store.getKV('bootstrap');
    const id = boot?.device?._id;
    return typeof id === 'string' && id ? id : undefined;
  } catch {
    return undefined;
  }
}

export async function loadDeviceLink(store: KvStore): Promise<DeviceLinkState> {
  const link = await store.getKV(DEVICE_KEY);
  if (!link || typeof link !== 'object' || !link.serverUrl) return { kind: 'none' };
  const { serverUrl } = link;
  if (link.sealed !== undefined) {
    let token: unknown;
    try {
      token = isSealed({ sealed: link.sealed }) ? await unseal({ sealed: link.sealed }) : undefined;
    } catch {
      token = undefined;
    }
    if (typeof token === 'string' && token !== '') {
      return { kind: 'ok', cfg: { serverUrl, deviceToken: token }, deviceId: link.deviceId };
    }
    return { kind: 'lost', serverUrl, deviceId: link.deviceId ?? (await cachedDeviceId(store)) };
  }
  if (typeof link.deviceToken !== 'string' || link.deviceToken === '') return { kind: 'none' };
  const cfg = { serverUrl, deviceToken: link.deviceToken };
  if (await saveDeviceLink(store, cfg, link.deviceId)) markResealed();
  return { kind: 'ok', cfg, deviceId: link.deviceId };
}

/** Records the server's id of this register once a bootstrap names it. */
export async function setDeviceId(store: KvStore, id: string): Promise<void> {
  const link = await store.getKV(DEVICE_KEY);
  if (!link || !link.serverUrl || !id || link.deviceId === id) return;
  await store.setKV(DEVICE_KEY, { ...link, deviceId: id });
}
