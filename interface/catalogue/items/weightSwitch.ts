// What a change of unit does to the barcodes and the PLU: a weighed item gets a weight barcode
// from the server, any other item loses its weight barcodes and PLU.
import { isWeightBarcode, weightUnit } from './itemRules';

export interface WeightCode {
  barcode: string;
  plu: unknown;
}

export interface WeightSwitchContext {
  /** The full barcode list as it stands now. */
  codes: () => readonly string[];
  /** Replaces the committed codes by a function of them. */
  updateCodes: (f: (codes: readonly string[]) => readonly string[]) => void;
  /** Sets the PLU text by a function of the current one. */
  setPlu: (f: (text: string) => string) => void;
  weightCode?: () => Promise<WeightCode>;
  /** Whether the unit is still the weighed one when an answer comes. */
  stillWeighed: () => boolean;
}

/** Runs the switch; a failure of the weight-code request rejects the returned promise. */
export async function switchWeightUnit(oldUnit: string, newUnit: string, ctx: WeightSwitchContext): Promise<void> {
  if (oldUnit === newUnit) return;
  if (newUnit === weightUnit) {
    if (!ctx.weightCode || ctx.codes().some(isWeightBarcode)) return;
    const answer = await ctx.weightCode();
    if (!ctx.stillWeighed()) return;
    const barcode = String(answer.barcode ?? '');
    const plu = answer.plu === undefined || answer.plu === null ? '' : String(answer.plu);
    if (barcode) ctx.updateCodes((codes) => [barcode, ...codes.filter((c) => !isWeightBarcode(c) && c !== barcode)]);
    ctx.setPlu((text) => (text.trim() === '' ? plu : text));
    return;
  }
  if (oldUnit === weightUnit) {
    ctx.updateCodes((codes) => codes.filter((c) => !isWeightBarcode(c)));
    ctx.setPlu(() => '');
  }
}
