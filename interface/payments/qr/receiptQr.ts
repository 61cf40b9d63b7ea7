// The two codes a customer's phone reads: the e-receipt link and the shop's transfer address. The
// modules come from the qrcode package (foundation/ui/qr); only the SVG drawing and the bank logo's
// hole are ours, because the hole must sit exactly on whole modules in the middle.
import { qrModules } from '../../foundation/ui/qr';
import type { QrModules } from '../../foundation/ui/qr';
import { BANK_LOGO_SVG, TRANSFER_BANK_HOST } from './qrSettings';

/** The shop's transfer address for a point of sale: only https addresses count. */
export function payQrUrl(settings: { payQr?: unknown; payQrPoints?: unknown } | null | undefined, pointOfSale?: { _id: string } | null): string | null {
  if (!settings) return null;
  const points = settings.payQrPoints && typeof settings.payQrPoints === 'object' ? (settings.payQrPoints as Record<string, unknown>) : null;
  const byPoint = pointOfSale && points ? points[pointOfSale._id] : undefined;
  // The point's own entry wins before the https test: a plain-http entry gives no code at all.
  const chosen = typeof byPoint === 'string' && byPoint !== '' ? byPoint : settings.payQr;
  return typeof chosen === 'string' && /^https:\/\//i.test(chosen) ? chosen : null;
}

/** The public page of a receipt, for its QR code and the printed receipt. */
export function receiptPageUrl(publicBase: string, uuid: string): string {
  return `${publicBase}/checkview/${uuid}`;
}

/** The link printed on a receipt: none when the shop turns receipt codes off (absent counts as on). */
export function printedReceiptLink(shop: { receiptQr?: unknown } | null | undefined, publicBase: string, uuid: string): string | null {
  return shop?.receiptQr === false ? null : receiptPageUrl(publicBase, uuid);
}

/** The same page as shared in a message: the "app." host becomes "www.". */
export function receiptViewUrl(publicBase: string, uuid: string): string {
  return receiptPageUrl(publicBase.replace('//app.', '//www.'), uuid);
}

/** The logo hole's size in modules: about a quarter of the side, of the side's parity. */
export function logoHoleSize(size: number, address: string, bankHost: string = TRANSFER_BANK_HOST): number {
  if (!bankHost) return 0;
  let host: string;
  try {
    host = new URL(address).hostname.toLowerCase();
  } catch {
    return 0;
  }
  const bank = bankHost.toLowerCase();
  if (host !== bank && !host.endsWith(`.${bank}`)) return 0;
  const h = Math.round(0.26 * size);
  return h % 2 === size % 2 ? h : h + 1;
}

const QUIET = 2;

function modulePath(m: QrModules, skip: (x: number, y: number) => boolean): string {
  let d = '';
  for (let y = 0; y < m.size; y++) for (let x = 0; x < m.size; x++) if (m.dark(x, y) && !skip(x, y)) d += `M${x + QUIET} ${y + QUIET}h1v1h-1z`;
  return d;
}

function svg(width: number, viewBox: number, body: string): string {
  return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="${width}" viewBox="0 0 ${viewBox} ${viewBox}" shape-rendering="crispEdges" role="img"><rect width="${viewBox}" height="${viewBox}" fill="#fff"/>${body}</svg>`;
}

/** The e-receipt code: level M, 6 units a module, quiet zone of 2. Empty when the text does not fit. */
export function receiptQrSvg(address: string): string {
  const m = qrModules(address, 'M');
  if (!m) return '';
  const side = m.size + QUIET * 2;
  return svg(side * 6, side, `<path d="${modulePath(m, () => false)}" fill="#000"/>`);
}

/** The transfer code: level H, with the bank's logo over a hole in the middle for the bank's links. */
export function transferQrSvg(address: string, bankHost: string = TRANSFER_BANK_HOST, logo: string = BANK_LOGO_SVG): string {
  const m = qrModules(address, 'H');
  if (!m) return '';
  const n = m.size;
  const h = logoHoleSize(n, address, bankHost);
  const from = (n - h) / 2;
  const inHole = (x: number, y: number) => h > 0 && x >= from && x < from + h && y >= from && y < from + h;
  let body = `<path d="${modulePath(m, inHole)}" fill="#000"/>`;
  if (h > 0) {
    const pos = from + QUIET + 0.4;
    const href = `data:image/svg+xml;base64,${btoa(logo)}`;
    body += `<image x="${pos}" y="${pos}" width="${h - 0.8}" height="${h - 0.8}" href="${href}"/>`;
  }
  return svg((n + QUIET * 2) * 5, n + QUIET * 2, body);
}

/** The digits of a phone number WhatsApp takes, or null. */
export function normalizeWhatsAppPhone(text: string): string | null {
  let d = text.replace(/\D/g, '');
  if (d.length === 10 && d.startsWith('7')) d = `7${d}`;
  else if (d.length === 11 && d.startsWith('8')) d = `7${d.slice(1)}`;
  return d.length >= 11 && d.length <= 15 ? d : null;
}

/** The click-to-chat link with the message. */
export function whatsAppLink(phoneDigits: string, text: string, base = 'https://wa.me'): string {
  return `${base}/${phoneDigits}?text=${encodeURIComponent(text)}`;
}
