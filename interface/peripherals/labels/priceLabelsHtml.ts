// The page of shelf labels: one HTML document with one CSS page per label, sized in millimetres
// for a label printer, handed to the web view's own print dialog.
import { formatMoneyPlain } from '../../foundation/values/formatting';
import { DEFAULT_BRANDING, type PrintBranding } from '../printHeader';
import { PRINT_LOGO_SRC } from '../printLogo';
import { isBranded, labelGeometry, SMALL_CONTENT_WIDTH, type LabelGeometry } from './labelGeometry';
import { labelBarcodeSvg } from './labelBarcode';
import type { PriceLabelPrefs } from './labelPrefs';
import { countTitleLines, fitSmallTitle, measureLabelText, type MeasureText } from './labelText';

export interface PriceLabel {
  title: string;
  price?: number;
  unit: string;
  barcode?: string;
  caption?: string;
}

export interface LabelPageTools {
  measure: MeasureText;
  barcodeSvg: (code: string, heightMm: number) => string;
}

const pageTools: LabelPageTools = { measure: measureLabelText, barcodeSvg: (code, h) => labelBarcodeSvg(code, h) };

export function escapeLabelText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
}

/** How a label is laid out: two-line labels are small ones whose title needs the second line. */
interface LabelLayout {
  twoLine: boolean;
  titleFont?: number;
  barHeight: number;
}

function layoutOf(label: PriceLabel, g: LabelGeometry, branded: boolean, measure: MeasureText): LabelLayout {
  const twoLine = g.small && countTitleLines(label.title, g.titleFont, SMALL_CONTENT_WIDTH, measure) > 1;
  if (!twoLine) return { twoLine, barHeight: g.barHeight };
  return { twoLine, titleFont: fitSmallTitle(label.title, branded ? 2.1 : 2.4, SMALL_CONTENT_WIDTH, measure), barHeight: branded ? 4 : 4.8 };
}

function priceHtml(price: number, unit: string): string {
  const per = unit && unit !== 'шт' ? `/${escapeLabelText(unit)}` : '';
  return `<div class="price">${formatMoneyPlain(price)}<span class="cur"> ₸${per}</span></div>`;
}

function brandHtml(branding: PrintBranding): string {
  const logo = branding.showLogo ? `<img class="logo" src="${PRINT_LOGO_SRC}" alt="">` : '';
  const slogan = branding.slogan.trim() !== '' ? `<span class="slogan">${escapeLabelText(branding.slogan)}</span>` : '';
  return `<div class="brand">${logo}${slogan}</div>`;
}

function labelHtml(label: PriceLabel, prefs: PriceLabelPrefs, g: LabelGeometry, branding: PrintBranding, branded: boolean, tools: LabelPageTools): string {
  const layout = layoutOf(label, g, branded, tools.measure);
  const parts: string[] = [];
  const titleStyle = layout.titleFont !== undefined ? ` style="font-size:${layout.titleFont}mm"` : '';
  parts.push(`<div class="title"${titleStyle}>${escapeLabelText(label.title)}</div>`);
  const showsPrice = prefs.showPrice && typeof label.price === 'number' && Number.isFinite(label.price);
  if (showsPrice) parts.push(priceHtml(label.price!, label.unit));
  const code = label.barcode?.trim() ?? '';
  if (prefs.showBarcode && code !== '') {
    const bars = tools.barcodeSvg(code, layout.barHeight);
    const text = g.small ? '' : `<div class="code">${escapeLabelText(code)}</div>`;
    parts.push(`<div class="bars${showsPrice ? '' : ' push'}">${bars}${text}</div>`);
  }
  if (prefs.showCaption && label.caption) parts.push(`<div class="caption">${escapeLabelText(label.caption)}</div>`);
  if (branded) parts.push(brandHtml(branding));
  const classes = ['label', g.small ? 'small' : '', branded ? 'branded' : '', layout.twoLine ? 'two' : ''].filter(Boolean).join(' ');
  return `<section class="${classes}">${parts.join('')}</section>`;
}

// A label is 2 px shorter than its page: the engine lays a printed page out a pixel or so
// shorter than the size asked for, and a label the full height spills a sliver onto a blank
// page after it (a wasted label on the roll).
function styleSheet(g: LabelGeometry, branded: boolean): string {
  const s = g.small;
  const titleLines = s || branded ? 1 : 2;
  return `@page{size:${g.width}mm ${g.height}mm;margin:0}
html,body{margin:0;padding:0}
body{font-family:Arial,"Helvetica Neue",sans-serif;color:#000;-webkit-print-color-adjust:exact;print-color-adjust:exact}
.label{width:${g.width}mm;height:calc(${g.height}mm - 2px);padding:${g.padV}mm ${g.padH}mm;box-sizing:border-box;display:flex;flex-direction:column;overflow:hidden;break-after:page;page-break-after:always}
.label:last-child{break-after:auto;page-break-after:auto}
.title{font-size:${g.titleFont}mm;line-height:1.12;font-weight:700;overflow-wrap:anywhere;word-break:break-all;display:-webkit-box;-webkit-box-orient:vertical;-webkit-line-clamp:${titleLines};line-clamp:${titleLines};overflow:hidden;flex:none}
.two .title{-webkit-line-clamp:2;line-clamp:2}
.price{font-size:${g.priceFont}mm;font-weight:800;line-height:1.05;margin-top:auto;letter-spacing:${branded ? '0' : '-0.02em'};white-space:nowrap;flex:none}
.two .price{font-size:${branded ? 3.2 : 3.8}mm;letter-spacing:0}
.cur{font-size:${g.priceFont / 2}mm;font-weight:700}
.two .cur{font-size:${(branded ? 3.2 : 3.8) / 2}mm}
.bars{margin-top:${s ? 0.4 : 0.8}mm;flex:none}
.bars.push{margin-top:auto}
.code{font-size:${s ? 1.8 : 2.2}mm;letter-spacing:0.08em;text-align:center;line-height:1.1;margin-top:0.3mm}
.caption{font-size:${s ? 1.8 : 2.1}mm;line-height:1.1;margin-top:0.5mm;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;flex:none}
.branded.two .caption{font-size:1.4mm}
.brand{display:flex;flex-direction:row;justify-content:center;align-items:center;gap:0.6mm;height:${g.brandHeight}mm;margin-top:${s ? 0.3 : 0.5}mm;font-size:${s ? 1.3 : 1.8}mm;flex:none;overflow:hidden}
.logo{width:${s ? 3 : 5}mm;height:${s ? 2.4 : 4}mm;filter:grayscale(1);object-fit:contain}`;
}

export function priceLabelsHtml(
  labels: readonly PriceLabel[],
  prefs: PriceLabelPrefs,
  branding: PrintBranding = DEFAULT_BRANDING,
  tools: LabelPageTools = pageTools,
): string {
  const branded = isBranded(branding);
  const g = labelGeometry(prefs.size, branded);
  const body = labels.map((l) => labelHtml(l, prefs, g, branding, branded, tools)).join('\n');
  return `<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>Labels</title><style>
${styleSheet(g, branded)}
</style></head><body>
${body}
</body></html>`;
}
