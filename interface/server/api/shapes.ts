// Shape checks of the answers the register relies on; an answer failing one is a bad response.

export type Json = Record<string, unknown>;

export function isObject(v: unknown): v is Json {
  return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function isNonEmptyText(v: unknown): v is string {
  return typeof v === 'string' && v !== '';
}

export function isPriceTier(v: unknown): boolean {
  return isObject(v) && isNonEmptyText(v.code);
}

export function isBootstrap(v: unknown): boolean {
  if (!isObject(v)) return false;
  const { device, shop, pointOfSale, settings } = v;
  if (!isObject(device) || !isNonEmptyText(device._id)) return false;
  if (!isObject(shop) || !isNonEmptyText(shop._id)) return false;
  if (!Array.isArray(shop.priceTiers) || !shop.priceTiers.every(isPriceTier)) return false;
  if (!(pointOfSale === null || pointOfSale === undefined || isObject(pointOfSale))) return false;
  return settings === undefined || isObject(settings);
}

export function isCashierAnswer(v: unknown): boolean {
  return isObject(v) && isObject(v.cashier) && isNonEmptyText(v.cashier.id);
}

function isListOf(v: unknown, each: (x: unknown) => boolean): boolean {
  return Array.isArray(v) && v.every(each);
}

function isSafeInt(v: unknown): v is number {
  return typeof v === 'number' && Number.isSafeInteger(v);
}

function isFiniteNumber(v: unknown): v is number {
  return typeof v === 'number' && Number.isFinite(v);
}

export function isCatalogItem(v: unknown): boolean {
  return (
    isObject(v) &&
    isNonEmptyText(v._id) &&
    typeof v.name === 'string' &&
    Array.isArray(v.sellPrice) &&
    (v.barcodes === undefined || Array.isArray(v.barcodes))
  );
}

export function isFullCatalog(v: unknown): boolean {
  return (
    isObject(v) &&
    isListOf(v.items, isCatalogItem) &&
    isListOf(v.priceTiers, isPriceTier) &&
    (v.quickSections === undefined || Array.isArray(v.quickSections))
  );
}

export function isDeltaCatalog(v: unknown): boolean {
  return (
    isObject(v) &&
    v.delta === true &&
    isSafeInt(v.rev) &&
    isSafeInt(v.count) &&
    isListOf(v.items, isCatalogItem) &&
    isListOf(v.deleted, isNonEmptyText) &&
    isListOf(v.priceTiers, isPriceTier) &&
    (v.quickSections === undefined || Array.isArray(v.quickSections))
  );
}

export function isClientsAnswer(v: unknown): boolean {
  return isObject(v) && isListOf(v.clients, (c) => isObject(c) && isNonEmptyText(c._id));
}

export function isCardsAnswer(v: unknown): boolean {
  return isObject(v) && isListOf(v.cards, (c) => isObject(c) && isNonEmptyText(c._id) && typeof c.code === 'string');
}

export function isKeysAnswer(v: unknown): boolean {
  return isObject(v) && Array.isArray(v.keys);
}

export function isHotkeysAnswer(v: unknown): boolean {
  return (
    isObject(v) &&
    Number.isInteger(v.keyCount) &&
    isListOf(v.itemIds, (x) => typeof x === 'string' || x === null) &&
    typeof v.saved === 'boolean'
  );
}

const REFUND_METHODS = new Set(['cash', 'card', 'debt', 'bonus']);

function isRefundAnswerItem(v: unknown): boolean {
  return isObject(v) && Number.isInteger(v.position) && isFiniteNumber(v.quantity);
}

export function isReceiptRefunds(v: unknown): boolean {
  return (
    isObject(v) &&
    isListOf(
      v.refunds,
      (r) =>
        isObject(r) &&
        isNonEmptyText(r.clientUuid) &&
        typeof r.refundedAt === 'string' &&
        typeof r.method === 'string' &&
        REFUND_METHODS.has(r.method) &&
        isFiniteNumber(r.total) &&
        isListOf(r.items, isRefundAnswerItem),
    )
  );
}
