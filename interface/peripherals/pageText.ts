// Text figures in the page's fonts: the advance width a layout wraps by, and the box the glyphs
// actually ink, relative to the point a left-aligned text is drawn at with its top at y. One
// scratch context per font, so switching between a document's few fonts never parses one again;
// the figures of a text are kept, as a shop prints the same names, labels and amounts all day.

export interface TextInk {
  width: number;
  /** The inked box: from `left` to `right` across, `top` to `bottom` down, in dots from the origin. */
  left: number;
  right: number;
  top: number;
  bottom: number;
}

/** Figures kept per font before that font's table starts again. */
const KEPT_PER_FONT = 4096;

interface FontTable {
  ctx: CanvasRenderingContext2D;
  figures: Map<string, TextInk>;
}

const fonts = new Map<string, FontTable>();

function tableOf(font: string): FontTable {
  let table = fonts.get(font);
  if (!table) {
    const ctx = document.createElement('canvas').getContext('2d');
    if (!ctx) throw new Error('no 2d canvas in this page');
    ctx.font = font;
    ctx.textAlign = 'left';
    ctx.textBaseline = 'top';
    table = { ctx, figures: new Map() };
    fonts.set(font, table);
  }
  return table;
}

export function textInk(font: string, text: string): TextInk {
  const table = tableOf(font);
  let ink = table.figures.get(text);
  if (!ink) {
    const m = table.ctx.measureText(text);
    ink = {
      width: m.width,
      left: -m.actualBoundingBoxLeft,
      right: m.actualBoundingBoxRight,
      top: -m.actualBoundingBoxAscent,
      bottom: m.actualBoundingBoxDescent,
    };
    if (table.figures.size >= KEPT_PER_FONT) table.figures.clear();
    table.figures.set(text, ink);
  }
  return ink;
}

/** Text widths in the page's fonts. */
export const pageMeasure = (font: string, text: string): number => textInk(font, text).width;
