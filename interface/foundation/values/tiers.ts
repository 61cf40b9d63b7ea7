// Price tiers: the default tier, tier colours and the price of an item in a tier.
import type { CatalogItem, PriceTier } from './catalogItem';

export interface TierColour {
  fill: string;
  light: string;
  dark: string;
}

export const TIER_PALETTE: readonly TierColour[] = [
  { fill: '#7c3aed', light: '#6d28d9', dark: '#c4b5fd' },
  { fill: '#0f766e', light: '#0f766e', dark: '#5eead4' },
  { fill: '#be185d', light: '#be185d', dark: '#f9a8d4' },
  { fill: '#1d4ed8', light: '#1d4ed8', dark: '#93c5fd' },
  { fill: '#92400e', light: '#92400e', dark: '#fcd34d' },
  { fill: '#475569', light: '#475569', dark: '#cbd5e1' },
];

/** The first tier marked default, else the first tier, else "retail". */
export function defaultTierCode(tiers: readonly PriceTier[] | null | undefined): string {
  const list = tiers ?? [];
  return (list.find((t) => t.isDefault) ?? list[0])?.code ?? 'retail';
}

/** No colour for the default tier; the others cycle through the palette in their order. */
export function tierColour(tiers: readonly PriceTier[] | null | undefined, code: string): TierColour | null {
  const defaultCode = defaultTierCode(tiers);
  if (code === defaultCode) return null;
  const others = (tiers ?? []).filter((t) => t.code !== defaultCode);
  const position = Math.max(
    0,
    others.findIndex((t) => t.code === code),
  );
  return TIER_PALETTE[position % TIER_PALETTE.length];
}

/** The wanted tier's price, else the default tier's, else the first price, else 0. */
export function priceForTier(item: Pick<CatalogItem, 'sellPrice'>, tierCode: string, defaultCode: string): number {
  const prices = item.sellPrice ?? [];
  const entry = prices.find((p) => p.tierCode === tierCode) ?? prices.find((p) => p.tierCode === defaultCode) ?? prices[0];
  return entry?.value ?? 0;
}
