// The key-value entry of items made on the register.

declare module '../foundation/store/types' {
  interface KvSchema {
    /** Local item id → the server's id, kept past the drafts so a late record still names the item. */
    localItemIds: Record<string, string>;
  }
}

export {};
