// The records the server sends and the register keeps, as types alone: the calls, their checks
// and the stored copies all name them, and none of those modules has to import another for them.
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';

export interface DeviceConfig {
  serverUrl: string;
  deviceToken: string;
}

export interface CashierRecord {
  id: string;
  name: string;
  isOwner?: boolean;
  pointOfSale?: { _id: string; name: string } | null;
  permissions?: Record<string, unknown>;
  [field: string]: unknown;
}

export interface CashierAnswer {
  cashier: CashierRecord;
  cashierToken?: string;
}

export interface CatalogFull {
  items: CatalogItem[];
  priceTiers: PriceTier[];
  quickSections?: unknown[];
  etag?: string;
  rev?: number;
  [field: string]: unknown;
}

export interface CatalogDelta {
  delta: true;
  rev: number;
  count: number;
  items: CatalogItem[];
  deleted: string[];
  priceTiers: PriceTier[];
  quickSections?: unknown[];
}

export interface BootstrapInfo {
  device: { _id: string; name?: string };
  shop: { _id: string; name?: string; address?: string; logo?: string; priceTiers: unknown[] };
  pointOfSale?: { _id?: string; name?: string } | null;
  settings?: Record<string, unknown>;
  [field: string]: unknown;
}
