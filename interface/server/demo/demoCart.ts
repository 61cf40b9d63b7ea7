// The demo cart filler: a quick way to show a long receipt without scanning fifty goods.
import type { SaleLine } from '../../domain/saleRecords';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { defaultTierCode, priceForTier } from '../../foundation/values/tiers';
import { isMeasuredUnit } from '../../foundation/values/units';

export const DEMO_FILL_COUNT = 50;

export interface FillDeps {
  /** A number in [0, 1). */
  random(): number;
  newKey(): string;
  now(): number;
}

/** New lines of distinct items not yet in the cart and priced above 0 in some tier. */
export function fillDemoCart(
  items: readonly CatalogItem[],
  tier: string,
  tiers: readonly PriceTier[],
  lines: readonly SaleLine[],
  deps: FillDeps,
  count = DEMO_FILL_COUNT,
): SaleLine[] {
  const inCart = new Set(lines.map((l) => l.itemId));
  const pool = items.filter((i) => !inCart.has(i._id) && (i.sellPrice ?? []).some((p) => p.value > 0));
  const wanted = Math.min(count, pool.length);
  const fallback = defaultTierCode(tiers);
  const picked: SaleLine[] = [];
  // A partial shuffle: each pick swaps a random remaining item to the front, so no item twice.
  for (let k = 0; k < wanted; k++) {
    const j = k + Math.floor(deps.random() * (pool.length - k));
    [pool[k], pool[j]] = [pool[j], pool[k]];
    const item = pool[k];
    const unit = item.unit || 'шт';
    const qty = isMeasuredUnit(unit) ? Math.round((0.2 + deps.random() * 2.5) * 100) / 100 : 1 + Math.floor(deps.random() * 5);
    picked.push({ key: deps.newKey(), itemId: item._id, name: item.name, unit, price: priceForTier(item, tier, fallback), qty, addedAt: deps.now() });
  }
  return picked;
}
