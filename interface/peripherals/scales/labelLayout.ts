// The label a label scale prints, as a list of drawing steps over a 448 × 320 dot picture: the
// static parts (header, logo, rules, captions, total box) that go to the scale as a bitmap, and
// the blue samples of what the scale prints itself, which only the preview shows. Text sizes are
// fitted with a measuring function, so the lists are the same on a canvas and in a test.
import JsBarcode from 'jsbarcode';
import type { LabelField } from './scaleDevice';

export const LABEL_WIDTH = 448;
export const LABEL_HEIGHT = 320;
export const LABEL_ROW_BYTES = LABEL_WIDTH / 8;
export const LABEL_KEY = 'scaleLabel';
export const SAMPLE_BLUE = '#1d4ed8';

export type LabelDesign = 'classic' | 'band' | 'simple';
export type LabelLang = 'kk' | 'ru' | 'both';

export interface ScaleLabelTemplate {
  design: LabelDesign;
  lang: LabelLang;
  title: string;
  subtitle: string;
  logo: boolean;
  slot: 6 | 7;
}

export const TITLE_MAX = 60;
export const SUBTITLE_MAX = 80;

export function defaultTemplate(shopName: string): ScaleLabelTemplate {
  return { design: 'classic', lang: 'both', title: shopName.slice(0, TITLE_MAX), subtitle: '', logo: true, slot: 7 };
}

/** A stored template laid over the defaults; values of the wrong kind keep the default. */
export function templateFrom(stored: unknown, shopName: string): ScaleLabelTemplate {
  const t = defaultTemplate(shopName);
  if (!stored || typeof stored !== 'object') return t;
  const s = stored as Record<string, unknown>;
  if (s.design === 'classic' || s.design === 'band' || s.design === 'simple') t.design = s.design;
  if (s.lang === 'kk' || s.lang === 'ru' || s.lang === 'both') t.lang = s.lang;
  if (typeof s.title === 'string') t.title = s.title.slice(0, TITLE_MAX);
  if (typeof s.subtitle === 'string') t.subtitle = s.subtitle.slice(0, SUBTITLE_MAX);
  if (typeof s.logo === 'boolean') t.logo = s.logo;
  if (s.slot === 6 || s.slot === 7) t.slot = s.slot;
  return t;
}

export const slotName = (slot: number) => (slot === 7 ? 'D1' : 'D0');

/** Where the scale prints its own fields, name first. */
export const LABEL_FIELDS: readonly LabelField[] = [
  { id: 1, x: 10, y: 48, font: 2, flag: 1, size: 0 },
  { id: 0, x: 10, y: 96, font: 0, flag: 1, size: 90 },
  { id: 2, x: 216, y: 108, font: 2, flag: 1, size: 160 },
  { id: 3, x: 216, y: 162, font: 2, flag: 1, size: 1 },
  { id: 4, x: 222, y: 226, font: 2, flag: 1, size: 160 },
  { id: 14, x: 58, y: 222, font: 1, flag: 1, size: 1 },
  { id: 6, x: 200, y: 282, font: 4, flag: 1, size: 1 },
];

const CAPTIONS: Readonly<Record<'price' | 'weight' | 'total' | 'date' | 'code', Readonly<Record<LabelLang, string>>>> = {
  price: { kk: '1 КГ БАҒАСЫ, ₸', ru: 'ЦЕНА ЗА 1 КГ, ₸', both: 'БАҒАСЫ / ЦЕНА ЗА 1 КГ' },
  weight: { kk: 'САЛМАҒЫ, КГ', ru: 'ВЕС, КГ', both: 'САЛМАҒЫ / ВЕС, КГ' },
  total: { kk: 'СОМАСЫ, ₸', ru: 'СУММА, ₸', both: 'СОМАСЫ / СУММА, ₸' },
  date: { kk: 'ОРАЛҒАН', ru: 'УПАКОВАНО', both: 'ОРАЛҒАН / УПАКОВАНО' },
  code: { kk: 'КОДЫ', ru: 'КОД', both: 'КОД' },
};

export const LABEL_FONT = "Arial, 'Helvetica Neue', sans-serif";
export const SAMPLE_FONT = "'Courier New', monospace";

export type LabelOp =
  | { op: 'rect'; x: number; y: number; w: number; h: number; color: string }
  | {
      op: 'text';
      text: string;
      x: number;
      y: number;
      size: number;
      bold: boolean;
      family: string;
      align: 'left' | 'center';
      baseline: 'top' | 'middle';
      color: string;
    }
  /** One character squeezed into a cell `w` wide. */
  | { op: 'glyph'; text: string; x: number; y: number; w: number; size: number; color: string }
  | { op: 'logo'; x: number; y: number; w: number; h: number };

/** Width of a text at a size, bold or not, in dots. */
export type Measure = (text: string, size: number, bold: boolean) => number;

/** The largest size from `max` down to `min + 1` that fits; else `min` (it may run over). */
export function fitSize(measure: Measure, text: string, bold: boolean, max: number, min: number, width: number): number {
  for (let size = max; size > min; size--) if (measure(text, size, bold) <= width) return size;
  return min;
}

export interface LabelPicture {
  /** Proportions of the loaded logo; null when there is none. */
  logo: { width: number; height: number } | null;
}

/** The logo's drawn size inside its 34 × 34 box: proportions kept, each side at least 1 dot. */
export function logoFit(width: number, height: number, box = 34): { w: number; h: number } {
  const scale = Math.min(box / width, box / height);
  return { w: Math.max(1, Math.round(width * scale)), h: Math.max(1, Math.round(height * scale)) };
}

export function staticLayout(template: ScaleLabelTemplate, picture: LabelPicture, measure: Measure): LabelOp[] {
  const { design, lang } = template;
  const band = design === 'band';
  const simple = design === 'simple';
  const ink = 'black';
  const ops: LabelOp[] = [{ op: 'rect', x: 0, y: 0, w: LABEL_WIDTH, h: LABEL_HEIGHT, color: 'white' }];
  const rect = (x: number, y: number, w: number, h: number, color = ink) => ops.push({ op: 'rect', x, y, w, h, color });
  const text = (s: string, x: number, y: number, size: number, bold: boolean, align: 'left' | 'center', baseline: 'top' | 'middle', color = ink) =>
    ops.push({ op: 'text', text: s, x, y, size, bold, family: LABEL_FONT, align, baseline, color });

  // Header.
  if (band) rect(0, 0, LABEL_WIDTH, 42);
  const withLogo = template.logo && picture.logo !== null;
  if (withLogo && picture.logo) {
    if (band) rect(6, 2, 38, 38, 'white');
    const fit = logoFit(picture.logo.width, picture.logo.height);
    ops.push({ op: 'logo', x: 8 + Math.floor((34 - fit.w) / 2), y: 4 + Math.floor((34 - fit.h) / 2), w: fit.w, h: fit.h });
  }
  const areaX = withLogo ? 50 : 8;
  const areaW = LABEL_WIDTH - 8 - areaX;
  const align = simple ? 'left' : 'center';
  const anchorX = simple ? areaX : areaX + areaW / 2;
  const headColor = band ? 'white' : ink;
  const title = template.title.trim();
  const subtitle = template.subtitle.trim();
  if (subtitle) {
    if (title) text(title, anchorX, 14, fitSize(measure, title, true, 22, 12, areaW), true, align, 'middle', headColor);
    text(subtitle, anchorX, 33, fitSize(measure, subtitle, false, 13, 10, areaW), false, align, 'middle', headColor);
  } else if (title) {
    text(title, anchorX, 21, fitSize(measure, title, true, simple ? 22 : 26, 12, areaW), true, align, 'middle', headColor);
  }

  // Rules.
  if (design === 'classic') rect(8, 42, 432, 3);
  if (simple) rect(8, 42, 432, 1);
  if (!simple) rect(8, 86, 432, 2);
  rect(8, 270, 432, simple ? 1 : 2);

  // Captions in the right-hand column.
  const captionBold = !simple;
  const caption = (s: string, x: number, y: number, width: number, color = ink) =>
    text(s, x, y, fitSize(measure, s, captionBold, 13, 10, width), captionBold, 'left', 'top', color);
  caption(CAPTIONS.price[lang], 216, 92, 224);
  caption(CAPTIONS.weight[lang], 216, 146, 224);

  // Total box: border inside the box.
  const border = band ? 4 : simple ? 1 : 3;
  rect(208, 202, 232, border);
  rect(208, 202 + 62 - border, 232, border);
  rect(208, 202, border, 62);
  rect(208 + 232 - border, 202, border, 62);
  if (band) {
    rect(208, 202, 232, 20);
    caption(CAPTIONS.total[lang], 218, 206, 212, 'white');
  } else caption(CAPTIONS.total[lang], 218, 208, 212);

  caption(`${CAPTIONS.code[lang]}:`, 10, 228, 46);
  caption(`${CAPTIONS.date[lang]}:`, 10, 284, 180);
  return ops;
}

/** The bars of an EAN-13 number: runs of black modules as [first module, modules]. */
export function ean13Bars(code: string): [number, number][] {
  const target: { encodings?: { data: string }[] } = {};
  JsBarcode(target, code, { format: 'EAN13', flat: true, displayValue: false });
  const modules = (target.encodings ?? []).map((e) => e.data).join('');
  const bars: [number, number][] = [];
  for (let i = 0; i < modules.length; i++) {
    if (modules[i] !== '1') continue;
    let j = i;
    while (modules[j] === '1') j++;
    bars.push([i, j - i]);
    i = j - 1;
  }
  return bars;
}

function sampleText(ops: LabelOp[], text: string, x: number, y: number, size: number, cell: number) {
  for (let i = 0; i < text.length; i++) {
    const cx = x + i * cell;
    if (cx + cell > LABEL_WIDTH) break;
    ops.push({ op: 'glyph', text: text[i], x: cx, y, w: cell, size, color: SAMPLE_BLUE });
  }
}

/** The static layout with the blue samples of the scale's own fields on top. */
export function previewLayout(template: ScaleLabelTemplate, picture: LabelPicture, measure: Measure, sampleName: string): LabelOp[] {
  const ops = staticLayout(template, picture, measure);
  const at = (id: number) => LABEL_FIELDS.find((f) => f.id === id) as LabelField;
  sampleText(ops, sampleName, at(1).x, at(1).y, 28, 16);
  sampleText(ops, '1500.00', at(2).x, at(2).y, 28, 16);
  sampleText(ops, '0.635', at(3).x, at(3).y, 28, 16);
  sampleText(ops, '952.50', at(4).x, at(4).y, 28, 16);
  sampleText(ops, '31-10-26', at(6).x, at(6).y, 15, 16);
  sampleText(ops, '00001', at(14).x, at(14).y, 22, 8);
  const bar = at(0);
  for (const [start, width] of ean13Bars('2000001006351')) ops.push({ op: 'rect', x: bar.x + start * 2, y: bar.y, w: width * 2, h: 90, color: SAMPLE_BLUE });
  return ops;
}
