// Which units take fractional quantities and which send an item to weighing.

/** Trimmed, lower-cased, one trailing full stop dropped: "КГ. " → "кг". */
function unitKey(unit: string | null | undefined): string {
  const text = String(unit ?? '')
    .trim()
    .toLowerCase();
  return text.endsWith('.') ? text.slice(0, -1) : text;
}

const MEASURED = new Set(['кг', 'г', 'л', 'мл', 'м', 'kg', 'g', 'l', 'm']);
const WEIGHT = new Set(['кг', 'г', 'kg', 'g']);
const GRAMS = new Set(['г', 'g']);

export function isMeasuredUnit(unit: string | null | undefined): boolean {
  return MEASURED.has(unitKey(unit));
}

export function isWeightUnit(unit: string | null | undefined): boolean {
  return WEIGHT.has(unitKey(unit));
}

/** Grams: a weighed quantity in this unit is the grams themselves, not kilograms. */
export function isGramUnit(unit: string | null | undefined): boolean {
  return GRAMS.has(unitKey(unit));
}
