// Title measurements: how many lines a title takes on a label, and the font that fits a long
// title onto two lines of a small label. Widths come from one shared canvas in bold Arial.
import { round2 } from '../../foundation/values/rounding';

/** A text's width at the font size given (in the same unit as the size). */
export type MeasureText = (text: string, size: number) => number;

let canvasContext: CanvasRenderingContext2D | null | undefined;

function sharedContext(): CanvasRenderingContext2D | null {
  if (canvasContext !== undefined) return canvasContext;
  try {
    const canvas = typeof document === 'undefined' ? null : document.createElement('canvas');
    canvasContext = canvas?.getContext('2d') ?? null;
    if (canvasContext) canvasContext.font = 'bold 100px Arial';
  } catch {
    canvasContext = null;
  }
  return canvasContext;
}

/** Width in bold 100-pixel Arial scaled to the size; 0 where no canvas is available. */
export const measureLabelText: MeasureText = (text, size) => {
  const ctx = sharedContext();
  return ctx ? (ctx.measureText(text).width * size) / 100 : 0;
};

export function countTitleLines(text: string, size: number, contentWidth: number, measure: MeasureText = measureLabelText): number {
  const usable = 0.97 * contentWidth;
  const words = text.split(/\s+/).filter((w) => w !== '');
  const space = measure(' ', size);
  let lines = 1;
  let filled = 0;
  let holds = false;
  for (const word of words) {
    let w = measure(word, size);
    if (holds && filled + space + w <= usable) {
      filled += space + w;
      continue;
    }
    if (holds) lines += 1;
    while (w > usable) {
      lines += 1;
      w -= usable;
    }
    filled = w;
    holds = true;
  }
  return lines;
}

/** The largest size from `base` down in steps of 0.1 at which the title takes at most two lines. */
export function fitSmallTitle(text: string, base: number, contentWidth: number, measure: MeasureText = measureLabelText): number {
  const floor = round2(Math.max(1.8, base - 0.4));
  for (let size = base; size > floor; size = round2(size - 0.1)) {
    if (countTitleLines(text, size, contentWidth, measure) <= 2) return size;
  }
  return floor;
}
