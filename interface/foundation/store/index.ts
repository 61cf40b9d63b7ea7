// The local store: key-value entries, receipts, held carts and queued records.
export * from './types';
export { SCHEMA_STATEMENTS } from './schema';
export { openSqlConnection, type SqlConnection, type Invoke } from './sql-connection';
export { SqliteStore, type SqliteStoreOptions } from './sqlite-store';
export { ShopScopedStore, ShopSwitcher, ROWS_SHOP_KEY, type ShopScope } from './shop-scope';
export * from './local-store';
