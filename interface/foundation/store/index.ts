// The local store: key-value entries, receipts, held carts and queued records.
export * from './types';
export { DamagedEntryError, isDamagedEntry, readCopy, counterValue } from './damagedEntry';
export { SCHEMA_STATEMENTS } from './schema';
export { openSqlConnection, type SqlConnection, type Invoke } from './sqlConnection';
export { SqliteStore, type SqliteStoreOptions } from './sqliteStore';
export { IdbStore, type IdbStoreOptions } from './idbStore';
export { LocalStorageStore, type LocalStorageStoreOptions } from './localStorageStore';
export { ShopScopedStore, ShopSwitcher, ROWS_SHOP_KEY, type ShopScope } from './shopScope';
export * from './localStore';
