// What the application root hands the sale screen, and what the sale screen hands back.
import type { LocalSettings } from '../foundation/values/settings';
import type { CashierRecord, DeviceApi } from '../server/api/deviceApi';
import type { BootstrapInfo } from '../server/shop/shopCopies';
import type { ReceiptLike } from './checkout/storeReceipt';
import type { CatalogItem, PriceTier } from '../foundation/values/catalogItem';
import type { QuickSection } from '../foundation/catalog/quickSections';
import type { Client, LoyaltyCard } from '../domain/saleRecords';
import type { AdminKey } from '../domain/adminKey';
import type { AdminCheck, AdminPurpose, CodeCheck } from '../server/login/cashierSession';
import type { ItemEditorBackend } from '../catalogue/items/itemEditor';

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
  localIds: Record<string, string>;
}

/** Filled by the sale screen; read before a forced transition and by the close guard. */
export interface PosHooks {
  /** A payment dialog or terminal dialog is open, or a sale is being saved. */
  paying(): boolean;
  /** Holds the open cart as a held cart when it is not empty. */
  hold(): Promise<void>;
}

/** The holder the root gives the sale screen; empty while no sale screen stands. */
export interface PosHooksHolder {
  current: PosHooks | null;
}

export interface PosCallbacks {
  hooks: PosHooksHolder;
  onLogout(): void;
  /** Stores a finished sale (proof added, "pending"), updates its loyalty card, asks for a sync. */
  onReceipt(receipt: ReceiptLike): Promise<void>;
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
