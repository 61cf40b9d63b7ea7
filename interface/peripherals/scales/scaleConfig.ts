// The register's list of scales: the key-value entry "scales", read as an empty list when absent
// and written whole after every change; and the editor's rules for the values typed into it.
import { newUuid } from '../../foundation/values/uuid';
import type { KvStore as StoreKv } from '../../foundation/store/types';

export interface ScaleConfig {
  id: string;
  name: string;
  host: string;
  /** "massak" for a Massa-K scale; anything else (or nothing) is a label scale. */
  model?: 'rongta' | 'massak';
  /** Label scales: 2 (prices in tiyn) or 0 (whole tenge). */
  priceDecimals: 0 | 2;
  /** Label scales: the scale's barcode type number, 0 to 255. */
  barcodeType: number;
  /** Massa-K scales: TCP port 1 to 65535; absent means the scale's default. */
  port?: number;
}

export const SCALES_KEY = 'scales';
export const MASSAK_DEFAULT_PORT = 5001;

export type KvStore = Pick<StoreKv, 'getKV' | 'setKV'>;

export function isMassak(scale: Pick<ScaleConfig, 'model'>): boolean {
  return scale.model === 'massak';
}

export async function loadScales(store: KvStore): Promise<ScaleConfig[]> {
  const list = await store.getKV(SCALES_KEY);
  return Array.isArray(list) ? (list.filter((s) => s && typeof s === 'object') as ScaleConfig[]) : [];
}

export function saveScales(store: KvStore, list: readonly ScaleConfig[]): Promise<void> {
  return store.setKV(SCALES_KEY, [...list]);
}

export function newScale(uuid: () => string = newUuid): ScaleConfig {
  return { id: uuid(), name: '', host: '', priceDecimals: 2, barcodeType: 7 };
}

/** The barcode type as typed: a number is clamped to 0..255 (whole), anything else is 0. */
export function barcodeTypeFrom(text: string): number {
  const n = Number(text.trim());
  if (text.trim() === '' || !Number.isFinite(n)) return 0;
  return Math.min(255, Math.max(0, Math.trunc(n)));
}

/** The port field keeps at most five digits; only 1..65535 is kept as the port. */
export function portDigits(text: string): string {
  return text.replace(/\D/g, '').slice(0, 5);
}

export function portFrom(text: string): number | undefined {
  const digits = portDigits(text);
  const n = Number(digits);
  return digits !== '' && n >= 1 && n <= 65535 ? n : undefined;
}

/** The scale as saved from the editor: host trimmed, the name falling back to the host. */
export function scaleToSave(scale: ScaleConfig): ScaleConfig | null {
  const host = scale.host.trim();
  if (host === '') return null;
  const saved: ScaleConfig = { ...scale, host, name: scale.name.trim() || host };
  if (saved.port === undefined) delete saved.port;
  return saved;
}

/** Replaces the scale with the same id, or appends it. */
export function withScale(list: readonly ScaleConfig[], scale: ScaleConfig): ScaleConfig[] {
  const at = list.findIndex((s) => s.id === scale.id);
  return at < 0 ? [...list, scale] : list.map((s, i) => (i === at ? scale : s));
}
