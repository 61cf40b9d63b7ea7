// What the application root hands the sale screen, and what the sale screen hands back.
import type { LocalSettings } from '../foundation/values/settings';
import type { DeviceApi } from '../server/api/deviceApi';
import type { CatalogItem, PriceTier } from '../foundation/values/catalogItem';
import type { QuickSection } from '../foundation/catalog/quickSections';
import type { Client, LoyaltyCard, SaleReceipt } from '../domain/saleRecords';
import type { AdminKey } from '../domain/adminKey';
import type { AdminCheck, AdminPurpose, CodeCheck } from '../server/login/cashierSession';
import type { ItemEditorBackend } from '../catalogue/items/itemEditor';
import type { SaleService } from './saleService';
import type { BootstrapInfo, CashierRecord } from '../server/api/records';

export interface PosSession {
  api: DeviceApi;
  boot: BootstrapInfo;
  cashier: CashierRecord;
  items: CatalogItem[];
  tiers: PriceTier[];
  quickSections: QuickSection[];
  clients: Client[];
  cards: LoyaltyCard[];
  keys: AdminKey[];
  settings: LocalSettings;
  publicBase: string;
  demo: boolean;
  online: boolean;
  pendingCount: number;
  catalogUpdatedAt: string | null;
  localIds: Readonly<Record<string, string>>;
}

/** A prepared update as the log-out sees it: its version, and the install. */
export interface LogoutUpdates {
  pendingVersion(): string | null;
  /** null when nothing was installed; the failure's text otherwise. */
  install(): Promise<string | null>;
}

export interface PosCallbacks {
  /** The root's sale service: the screen counts its payments there and lends it the cart's hold. */
  sale: SaleService;
  onLogout(): void;
  /** The update the log-out installs once the queue had its sync pass; none outside the desktop shell. */
  updates?: LogoutUpdates;
  /** Stores a finished sale (proof added, "pending"), updates its loyalty card, asks for a sync. */
  onReceipt(receipt: SaleReceipt): Promise<void>;
  /** Asks for a sync pass; settles when that pass has ended. */
  onSync(): Promise<void>;
  /** Bootstrap, catalogue, clients, cards and keys again; the current items and tiers. */
  loadCatalog(): Promise<{ items: unknown[]; tiers: unknown[] }>;
  /** As `loadCatalog`, then the cashier re-check. */
  onRefreshCatalog(): Promise<{ items: unknown[]; tiers: unknown[] }>;
  onSaveSettings(settings: LocalSettings): Promise<void>;
  onUnlink(): Promise<void>;
  verifyAdmin(pin: string, purpose?: AdminPurpose): Promise<AdminCheck>;
  redeemCode(code: string): Promise<CodeCheck>;
  onDemo(): void;
  /** Loads, saves and creates items for the signed-in cashier (online first, else the register's queues). */
  itemEditor?: ItemEditorBackend;
  /** The names the server suggests for a barcode; none in demo mode. */
  barcodeSuggest?: (code: string) => Promise<string[]>;
}

export interface SaleScreenProps extends PosCallbacks {
  session: PosSession;
  locked: false;
}
