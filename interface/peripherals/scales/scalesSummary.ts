// The lines under the scales list: what an upload would load and what it would leave out, and why.
import type { Translate } from '../../foundation/i18n';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { isMassak, type ScaleConfig } from './scaleConfig';
import { buildScalePlus } from './scalePlus';

const NAMES_SHOWN = 5;

function names(list: readonly CatalogItem[]): string {
  const shown = list
    .slice(0, NAMES_SHOWN)
    .map((i) => i.name)
    .join(', ');
  return list.length > NAMES_SHOWN ? `${shown}…` : shown;
}

/** No lines when every scale is a Massa-K one. */
export function scalesSummary(
  t: Translate,
  scales: readonly ScaleConfig[],
  items: readonly CatalogItem[],
  tiers: readonly PriceTier[],
  scalePrefixes: string | null | undefined,
): string[] {
  const labelScale = scales.find((s) => !isMassak(s));
  if (scales.length > 0 && !labelScale) return [];
  const built = buildScalePlus(items, tiers, scalePrefixes, labelScale ?? { priceDecimals: 2, barcodeType: 7 });
  const lines = [built.plus.length > 0 ? t('scaleItems', { n: built.plus.length }) : t('scaleNothing')];
  if (built.noCode.length) lines.push(t('scaleNoCode', { n: built.noCode.length, names: names(built.noCode) }));
  if (built.dupPlu.length) lines.push(t('scaleDupPlu', { n: built.dupPlu.length, names: names(built.dupPlu) }));
  if (built.badPrice.length) lines.push(t('scaleBadPrice', { n: built.badPrice.length, names: names(built.badPrice) }));
  if (built.noPrice.length) lines.push(t('scaleNoPrice', { n: built.noPrice.length, names: names(built.noPrice) }));
  if (labelScale) lines.push(t('scaleHotkeysHint'));
  return lines;
}
