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
