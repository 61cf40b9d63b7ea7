// The key-value entries of the server link: the device link, the shop's copies, the cashier log-in
// caches, the unlinks still owed to the server, and the shop's saved terminals, which leaving a
// shop parks under the shop's id.
import type { AdminKey } from '../domain/adminKey';
import type { Client, LoyaltyCard } from '../domain/saleRecords';
import type { StoredTerminal } from '../domain/storedTerminal';
import type { StoredDeviceLink } from './link/deviceLink';
import type { SealedValue } from './link/vault';
import type { StoredFails } from './login/pinLockout';
import type { CatalogCache } from './refresh/catalogSync';
import type { SessionEventRecord } from './sync/syncEngine';
import type { BootstrapInfo, CashierRecord } from './api/records';

declare module '../foundation/store/types' {
  interface KvSchema {
    /** The device link, its token sealed. */
    device: StoredDeviceLink;
    bootstrap: BootstrapInfo;
    /** Demo copies carry no download cursors. */
    catalog: Partial<CatalogCache>;
    clients: Client[];
    cards: LoyaltyCard[];
    /** Administrator key cards (double hashes only). */
    zozizKeys: AdminKey[];
    /** The shop's cashiers for the log-in list. */
    cashierList: CashierRecord[];
    /** Cashier id → time of the last log-in on this register. */
    cashierLastLogin: Record<string, string>;
    /** Offline PIN cache: PIN key → cashier. */
    cashiers: Record<string, CashierRecord>;
    /** PIN key → cashier token, sealed (older versions: the plain map). */
    cashierTokens: SealedValue | Record<string, string>;
    /** Older versions' web log-in; only ever deleted now. */
    webCashier: unknown;
    webCashierToken: unknown;
    pinFails: StoredFails;
    terminals: StoredTerminal[];
    /** A shop's terminals while another shop is current. */
    [parked: `terminals:${string}`]: StoredTerminal[];
    /** Unlinks the server did not hear about, sealed (older versions: the plain list). */
    pendingUnlinks: SealedValue | Array<{ serverUrl: string; deviceToken: string }>;
  }
  interface RecordSchema {
    /** A cashier's log-in and log-out on this register. */
    sessionEvents: SessionEventRecord;
  }
}
