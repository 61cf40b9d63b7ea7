// Prices of cart lines: the tiers a cashier may pick, re-pricing on a tier switch, the lowest
// price a cashier may type, and the tier prices offered as presets in the price dialog.
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { defaultTierCode, priceForTier, tierColour } from '../../foundation/values/tiers';
import type { SaleLine } from '../../domain/saleRecords';
import { saleRights, type RightsHolder } from '../../domain/rights';

export type ItemLookup = (id: string) => CatalogItem | undefined;

/** With `posTierCodes`, the default tier and the listed ones; otherwise every tier. */
export function pickableTiers(tiers: readonly PriceTier[], cashier: RightsHolder): PriceTier[] {
  const codes = saleRights(cashier).tierCodes;
  if (!codes) return [...tiers];
  const def = defaultTierCode(tiers);
  return tiers.filter((t) => t.code === def || codes.includes(t.code));
}

/** Catalogue lines of loaded items without a typed price take the tier's price; others keep theirs. */
export function repriceLines(lines: readonly SaleLine[], itemById: ItemLookup, tierCode: string, defaultCode: string): SaleLine[] {
  return lines.map((line) => {
    if (!line.itemId || line.priceManual) return line;
    const item = itemById(line.itemId);
    if (!item) return line;
    const price = priceForTier(item, tierCode, defaultCode);
    return price === line.price ? line : { ...line, price };
  });
}

/** The lowest price the cashier may type for the line, or null. Owners have none. */
export function priceFloor(line: SaleLine, itemById: ItemLookup, cashier: RightsHolder): number | null {
  if (cashier.isOwner === true || !line.itemId) return null;
  const item = itemById(line.itemId);
  if (!item) return null;
  const p = cashier.permissions ?? {};
  if (p.posPriceFloor === 'cost') return typeof item.cost === 'number' && item.cost > 0 ? item.cost : null;
  if (p.posPriceFloor === 'tier') {
    const entry = (item.sellPrice ?? []).find((x) => x.tierCode === p.posPriceFloorTier);
    return entry ? entry.value : null;
  }
  return null;
}

export interface TierPreset {
  label: string;
  value: number;
  colour: string | null;
  current: boolean;
}

export function tierPricePresets(
  line: SaleLine,
  itemById: ItemLookup,
  tiers: readonly PriceTier[],
  currentTier: string,
  cashier: RightsHolder,
  value: number,
  dark = false,
): TierPreset[] {
  if (!line.itemId) return [];
  const item = itemById(line.itemId);
  if (!item) return [];
  const offered = saleRights(cashier).changeTier ? pickableTiers(tiers, cashier) : tiers.filter((t) => t.code === currentTier);
  const out: TierPreset[] = [];
  for (const tier of offered) {
    const entry = (item.sellPrice ?? []).find((x) => x.tierCode === tier.code);
    if (!entry) continue;
    const colour = tierColour(tiers, tier.code);
    out.push({
      label: tier.name || tier.code,
      value: entry.value,
      colour: colour ? (dark ? colour.dark : colour.light) : null,
      current: entry.value === value,
    });
  }
  return out;
}

/** Lines whose local item id the server has since given a real id. */
export function rewriteLocalItemId(lines: readonly SaleLine[], localIds: Readonly<Record<string, string>>): SaleLine[] | null {
  let changed = false;
  const out = lines.map((line) => {
    const id = line.itemId ? localIds[line.itemId] : undefined;
    if (!id || id === line.itemId) return line;
    changed = true;
    return { ...line, itemId: id };
  });
  return changed ? out : null;
}

export interface PackBoxStep {
  label: string;
  sub: string;
  add: number;
}

/** The quantity dialog's "+ pack" and "+ box" buttons, each only when the item has more than 1. */
export function packBoxSteps(
  item: Pick<CatalogItem, 'packQuantity' | 'boxQuantity'> | undefined,
  unit: string,
  t: (key: string) => string,
): { left?: PackBoxStep; right?: PackBoxStep } {
  const step = (n: unknown, key: string): PackBoxStep | undefined =>
    typeof n === 'number' && n > 1 ? { label: `+ ${t(key)}`, sub: `${n} ${unit}`, add: n } : undefined;
  return { left: step(item?.packQuantity, 'qtyPack'), right: step(item?.boxQuantity, 'qtyBox') };
}
