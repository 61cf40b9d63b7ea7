// The drawing surface of a printed document: a list of operations laid out top to bottom with a
// cursor in printer dots. Laying out needs only text widths (an injected measure), so every
// layout is checked without a canvas; render() makes the bits (inkPainter.ts), paint() the whole
// picture in slices (paintReceipt.ts), which render() falls back to where it must.
import type { Align, CanvasOp, TextMeasure } from './canvasOps';
import { NotCovered, paintInk } from './inkPainter';
import { pageMeasure } from './pageText';
import { paintedPicture } from './paintReceipt';
import type { PrintBranding } from './printHeader';
import { DEFAULT_BRANDING } from './printHeader';
import { printLogo } from './printLogo';
import { SLICE_ROWS, toMono } from './raster';
import type { MonoBitmap, RgbaImage, SlicedPicture } from './raster';

export type { Align, CanvasOp, TextMeasure } from './canvasOps';

/**
 * The fonts of printed text. The first three are asked for by name (on Linux they map to
 * Liberation Sans); DejaVu Sans stands last because the engine's per-character fallback does
 * not follow the system's font mapping and Liberation Sans has no tenge sign.
 */
export const RECEIPT_FONT_FAMILY = 'Arial, "Segoe UI", "Helvetica Neue", sans-serif, "DejaVu Sans"';

export interface TextOptions {
  size?: number;
  bold?: boolean;
  align?: Align;
}

export const PAIR_GAP = 12;
export const LOGO_SPACE = 94;

export function receiptFont(size: number, bold: boolean): string {
  return `${bold ? 700 : 400} ${size}px ${RECEIPT_FONT_FAMILY}`;
}

export function lineAdvance(size: number): number {
  return Math.round(size * 1.3);
}

/** Words at runs of whitespace, laid into lines no wider than `max`; a word too long breaks between characters. */
export function wrapText(text: string, max: number, width: (s: string) => number): string[] {
  const words = text.split(/\s+/).filter((w) => w.length > 0);
  if (words.length === 0) return [];
  // A text grows with every word added, so one that fits whole makes one line: measured once.
  const whole = words.join(' ');
  if (width(whole) <= max) return [whole];
  const lines: string[] = [];
  let line = '';
  for (const word of words) {
    const candidate = line ? `${line} ${word}` : word;
    if (width(candidate) <= max) {
      line = candidate;
      continue;
    }
    if (line) lines.push(line);
    line = '';
    for (const ch of word) {
      if (line && width(line + ch) > max) {
        lines.push(line);
        line = '';
      }
      line += ch;
    }
  }
  if (line) lines.push(line);
  return lines;
}

/** Documents rendered by their inked boxes, and those the whole-picture painter had to take (for the tests and the benchmark). */
export const renderCounts = { inked: 0, whole: 0 };

export class ReceiptCanvas {
  readonly ops: CanvasOp[] = [];
  y = 0;

  constructor(
    readonly width: number,
    private readonly measure: TextMeasure = pageMeasure,
  ) {}

  private wrap(text: string, font: string, max: number): string[] {
    return wrapText(text, max, (s) => this.measure(font, s));
  }

  text(text: string, { size = 24, bold = false, align = 'left' }: TextOptions = {}): this {
    const font = receiptFont(size, bold);
    const x = align === 'left' ? 0 : align === 'center' ? this.width / 2 : this.width;
    for (const line of this.wrap(text, font, this.width)) {
      this.ops.push({ kind: 'text', text: line, x, y: this.y, size, bold, font, align });
      this.y += lineAdvance(size);
    }
    return this;
  }

  /** The left text wrapped beside the right one; the right text stands on the last left line. */
  pair(left: string, right: string, { size = 24, bold = false }: Omit<TextOptions, 'align'> = {}): this {
    const font = receiptFont(size, bold);
    const lines = this.wrap(left, font, this.width - this.measure(font, right) - PAIR_GAP);
    lines.forEach((line, i) => {
      this.ops.push({ kind: 'text', text: line, x: 0, y: this.y, size, bold, font, align: 'left' });
      if (i === lines.length - 1) this.ops.push({ kind: 'text', text: right, x: this.width, y: this.y, size, bold, font, align: 'right' });
      this.y += lineAdvance(size);
    });
    return this;
  }

  sep(dashed = true): this {
    this.y += 6;
    this.ops.push({ kind: 'line', y: this.y, dashed });
    this.y += 10;
    return this;
  }

  gap(n: number): this {
    this.y += n;
    return this;
  }

  qr(link: string, size: number): this {
    this.ops.push({ kind: 'qr', x: (this.width - size) / 2, y: this.y, size, link });
    this.y += size + 6;
    return this;
  }

  brand(branding: PrintBranding = DEFAULT_BRANDING): this {
    if (!branding.receipts) return this;
    if (!branding.showLogo && !branding.slogan) return this;
    this.y += 16;
    if (branding.showLogo) {
      this.ops.push({ kind: 'brand', y: this.y });
      this.y += LOGO_SPACE;
    }
    if (branding.slogan) this.text(branding.slogan, { size: this.width === 384 ? 20 : 24, align: 'center' });
    return this;
  }

  /** The height of the finished picture. */
  get height(): number {
    return Math.ceil(this.y + 4);
  }

  private logo(): Promise<RgbaImage | null> {
    return this.ops.some((op) => op.kind === 'brand') ? printLogo().catch(() => null) : Promise.resolve(null);
  }

  /** The finished document in one bit a dot; a logo that cannot be had leaves its space blank. */
  async render(): Promise<MonoBitmap> {
    const logo = await this.logo();
    try {
      const mono = await paintInk(this.width, this.height, this.ops, logo);
      renderCounts.inked++;
      return mono;
    } catch (e) {
      if (!(e instanceof NotCovered)) throw e;
      renderCounts.whole++;
      return toMono(paintedPicture(this.width, this.height, this.ops, logo));
    }
  }

  /** The whole picture painted on the page's canvas, in slices of `sliceRows`: the same dots as render(). */
  async paint(sliceRows = SLICE_ROWS): Promise<SlicedPicture> {
    return paintedPicture(this.width, this.height, this.ops, await this.logo(), sliceRows);
  }
}
