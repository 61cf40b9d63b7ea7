// The bar pattern of a shelf label: EAN-13 when the code is one, else Code 128, drawn as SVG by
// the barcode library and stretched to the label's content box.
import JsBarcode from 'jsbarcode';
import { ean13CheckDigit } from '../../foundation/catalog/ean13';

const SVG_NS = 'http://www.w3.org/2000/svg';

export function isValidEan13(code: string): boolean {
  return /^[0-9]{13}$/.test(code) && ean13CheckDigit(code) === code.charCodeAt(12) - 48;
}

/**
 * The SVG markup of the code's bars, as wide as the label's content and `heightMm` high; empty when the code
 * cannot be drawn (a character Code 128 cannot carry, or no document to draw in).
 */
export function labelBarcodeSvg(code: string, heightMm: number, doc: Document | undefined = globalThis.document): string {
  if (!doc || code === '') return '';
  const svg = doc.createElementNS(SVG_NS, 'svg');
  let valid = true;
  try {
    JsBarcode(svg, code, {
      format: isValidEan13(code) ? 'EAN13' : 'CODE128',
      width: 2,
      height: 60,
      margin: 0,
      displayValue: false,
      flat: true,
      valid: (ok: boolean) => {
        valid = valid && ok;
      },
    });
  } catch {
    return '';
  }
  if (!valid) return '';
  const w = svg.getAttribute('width');
  const h = svg.getAttribute('height');
  if (!svg.getAttribute('viewBox') && w && h) svg.setAttribute('viewBox', `0 0 ${parseFloat(w)} ${parseFloat(h)}`);
  svg.removeAttribute('width');
  svg.removeAttribute('height');
  svg.removeAttribute('style');
  svg.setAttribute('preserveAspectRatio', 'none');
  svg.setAttribute('style', `width:100%;height:${heightMm}mm;display:block`);
  return svg.outerHTML;
}
