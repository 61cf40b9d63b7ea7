// The four printed documents laid out on a ReceiptCanvas: the sale receipt, the refund slip, the
// shift report and the printer test page. Texts come from the translator of the moment of
// printing; amounts are plain money text, with " ₸" only on the totals.
import type { Translate } from '../foundation/i18n/translate';
import { formatMoneyPlain, formatQty } from '../foundation/values/formatting';
import { round2 } from '../foundation/values/rounding';
import type { LocalSettings } from '../foundation/values/settings';
import type { Refund } from '../domain/refundRecords';
import type { Payment, SaleReceipt, ShiftReport } from '../domain/saleRecords';
import type { PrintBranding, PrintHeader } from './printHeader';
import { textLines } from './printHeader';
import { paperDots } from './raster';
import type { MonoBitmap } from './raster';
import { ReceiptCanvas } from './receiptCanvas';
import type { TextMeasure } from './receiptCanvas';

const MINUS = '\u2212';
const TIMES = '\u00d7';

/** Sizes in dots by paper width; w is the base text. */
export function receiptSizes(dots: number) {
  const narrow = dots === 384;
  const w = narrow ? 22 : 26;
  return { w, shopName: narrow ? 30 : 36, grandTotal: narrow ? 32 : 40, qr: narrow ? 220 : 260 };
}

const two = (n: number) => String(n).padStart(2, '0');

/** dd.mm.yyyy hh:mm in local time. */
export function receiptDate(iso: string): string {
  const d = new Date(iso);
  if (Number.isNaN(d.getTime())) return iso;
  return `${two(d.getDate())}.${two(d.getMonth() + 1)}.${d.getFullYear()} ${two(d.getHours())}:${two(d.getMinutes())}`;
}

const money = formatMoneyPlain;

function methodLabel(t: Translate, method: Payment['method']): string {
  return t(method);
}

export interface LayoutEnv {
  /** Text widths; the page's canvas when not given. */
  measure?: TextMeasure;
}

function canvasFor(settings: Pick<LocalSettings, 'paperWidth'>, env: LayoutEnv): ReceiptCanvas {
  const dots = paperDots(settings.paperWidth);
  return env.measure ? new ReceiptCanvas(dots, env.measure) : new ReceiptCanvas(dots);
}

/** "{i}. {name}" in bold, then quantity × price and the line's sum; the discount when asked for. */
function itemLines(
  c: ReceiptCanvas,
  w: number,
  lines: readonly { name: string; qty: number; unit: string; price: number; discount?: number }[],
  discountLabel: string | null,
): void {
  lines.forEach((line, i) => {
    c.text(`${i + 1}. ${line.name}`, { size: w, bold: true });
    c.pair(`   ${formatQty(line.qty)} ${line.unit} ${TIMES} ${money(line.price)}`, money(round2(line.price * line.qty)), { size: w });
    if (discountLabel !== null && line.discount) c.pair(`   ${discountLabel}`, MINUS + money(line.discount), { size: w - 2 });
  });
}

export function saleReceiptLayout(
  receipt: SaleReceipt,
  header: PrintHeader,
  settings: Pick<LocalSettings, 'paperWidth'>,
  t: Translate,
  link: string | null,
  copy = false,
  env: LayoutEnv = {},
): ReceiptCanvas {
  const c = canvasFor(settings, env);
  const { w, shopName, grandTotal, qr } = receiptSizes(c.width);
  c.text(header.shopName, { size: shopName, bold: true, align: 'center' });
  for (const extra of [header.address, header.posName, ...textLines(header.header)]) {
    if (extra) c.text(extra, { size: w - 2, align: 'center' });
  }
  if (copy) c.gap(4).text(t('rCopy'), { size: w, bold: true, align: 'center' });

  c.sep();
  c.pair(t('rReceipt', { no: receipt.receiptNo }), receiptDate(receipt.createdAt), { size: w });
  c.text(t('rCashier', { name: receipt.cashierName }), { size: w });
  if (receipt.customer) c.text(t('rClient', { name: receipt.customer.name }), { size: w });
  if (receipt.seller) c.text(t('sellerSet', { name: receipt.seller.name }), { size: w });

  c.sep();
  itemLines(c, w, receipt.lines, t('rDiscount'));

  c.sep(false);
  const discount = receipt.discount ?? 0;
  const manual = receipt.manualDiscount ?? 0;
  const roundOff = receipt.roundOff ?? 0;
  if (discount !== 0 || manual !== 0 || roundOff !== 0) {
    c.pair(t('subtotal'), money(round2(receipt.total + discount + manual + roundOff)), { size: w });
    if (manual !== 0) c.pair(t('rDiscount'), MINUS + money(manual), { size: w });
    if (discount !== 0) c.pair(t('cardDiscount', { p: receipt.card?.percent ?? 0 }), MINUS + money(discount), { size: w });
    if (roundOff !== 0) c.pair(t('rRoundOff'), MINUS + money(roundOff), { size: w });
  }
  c.pair(t('rTotal'), `${money(receipt.total)} ₸`, { size: grandTotal, bold: true });

  for (const p of receipt.payments) {
    c.pair(methodLabel(t, p.method), money(p.amount), { size: w });
    if (p.method === 'cash' && p.tendered !== undefined && p.tendered !== null && p.tendered > p.amount) {
      c.pair(`   ${t('rTendered')}`, money(p.tendered), { size: w });
      c.pair(`   ${t('rChange')}`, money(receipt.change), { size: w });
    }
    const term = p.terminal;
    if (term && !term.manual) {
      const kind = term.method === 'qr' ? 'QR' : term.cardMask || t('card');
      c.text(`   ${term.terminalName} · ${kind}`, { size: w - 4 });
      if (term.txId) c.text(`   RRN: ${term.txId}`, { size: w - 4 });
    } else if (term?.manual && term.approvedByName) {
      c.text(`   ${t('rTermApproved', { name: term.approvedByName })}`, { size: w - 4 });
    }
  }

  if (receipt.bonusAccrued) c.pair(t('bonusAccrued'), `+${money(receipt.bonusAccrued)}`, { size: w });

  c.sep();
  const footer = textLines(header.footer);
  for (const line of footer.length ? footer : [t('footerDefault')]) c.text(line, { size: w, align: 'center' });

  if (link) {
    c.gap(8).qr(link, qr);
    c.text(t('rQr'), { size: w - 4, align: 'center' });
  }
  c.brand(header.printBranding);
  return c;
}

export function refundReceiptLayout(
  refund: Refund,
  header: PrintHeader,
  settings: Pick<LocalSettings, 'paperWidth'>,
  t: Translate,
  env: LayoutEnv = {},
): ReceiptCanvas {
  const c = canvasFor(settings, env);
  const { w, shopName, grandTotal } = receiptSizes(c.width);
  c.text(header.shopName, { size: shopName, bold: true, align: 'center' });
  for (const extra of [header.address, header.posName]) if (extra) c.text(extra, { size: w - 2, align: 'center' });
  c.gap(4).text(t('rRefund'), { size: w + 2, bold: true, align: 'center' });
  c.sep();

  c.pair(t('refundNo', { no: refund.refundNo }), receiptDate(refund.createdAt), { size: w });
  c.text(t('rRefundFor', { no: refund.receiptNo }), { size: w });
  c.text(t('rCashier', { name: refund.cashierName }), { size: w });
  if (refund.approvedByName) c.text(t('refundApproved', { name: refund.approvedByName }), { size: w });

  c.sep();
  itemLines(c, w, refund.lines, null);

  c.sep(false);
  c.pair(t('rRefundTotal'), `${money(refund.total)} ₸`, { size: grandTotal, bold: true });
  c.pair(methodLabel(t, refund.method), money(refund.total), { size: w });
  const term = refund.terminal;
  if (term) {
    c.text(`   ${term.terminalName} · ${term.method === 'qr' ? 'QR' : t('card')}`, { size: w - 4 });
    if (term.txId) c.text(`   RRN: ${term.txId}`, { size: w - 4 });
    if (term.manual) c.text(`   ${t('trManualDone')}`, { size: w - 4 });
  }

  c.gap(24).text(t('signature'), { size: w - 2 });
  c.brand(header.printBranding);
  return c;
}

export function shiftReportLayout(
  report: ShiftReport,
  header: PrintHeader,
  settings: Pick<LocalSettings, 'paperWidth'>,
  t: Translate,
  env: LayoutEnv = {},
): ReceiptCanvas {
  const c = canvasFor(settings, env);
  const { w, shopName, grandTotal } = receiptSizes(c.width);
  c.text(header.shopName, { size: shopName, bold: true, align: 'center' });
  if (header.posName) c.text(header.posName, { size: w - 2, align: 'center' });
  c.gap(4).text(t('sessionReport'), { size: w + 2, bold: true, align: 'center' });
  c.sep();

  c.text(t('rCashier', { name: report.cashierName }), { size: w });
  c.pair(t('sessionFrom'), receiptDate(report.from), { size: w });
  c.pair(t('sessionTo'), receiptDate(report.to), { size: w });

  c.sep();
  c.pair(t('sessionReceipts'), String(report.receipts), { size: w });
  c.pair(t('cash'), money(report.cash), { size: w });
  c.pair(t('card'), money(report.card), { size: w });
  if (report.debt !== 0) c.pair(t('debt'), money(report.debt), { size: w });
  if (report.refunds !== 0) c.pair(`${t('sessionRefunds')} (${report.refunds})`, MINUS + money(report.refundsTotal), { size: w });

  c.sep(false);
  c.pair(t('rTotal'), `${money(report.total)} ₸`, { size: grandTotal, bold: true });

  if (report.drawer !== null && report.drawer !== undefined) {
    c.sep();
    c.pair(t('drawerExpected'), `${money(report.drawer)} ₸`, { size: w, bold: true });
    if (report.handOver) {
      c.pair(t('repHandOver'), `${money(report.handOver.amount)} ₸`, { size: w, bold: true });
      c.pair(t('repFloatLeft'), `${money(report.handOver.left)} ₸`, { size: w });
    }
  }

  c.gap(24).text(t('signature'), { size: w - 2 });
  c.brand(header.printBranding);
  return c;
}

/** The printer test page: fixed sizes, the Kazakh letters, both Cyrillic cases, digits and ₸. */
export function testPageLayout(
  settings: Pick<LocalSettings, 'paperWidth'>,
  t: Translate,
  branding: PrintBranding,
  productLink: string,
  env: LayoutEnv = {},
): ReceiptCanvas {
  const c = canvasFor(settings, env);
  c.text('Orvanta Касса', { size: 36, bold: true, align: 'center' });
  c.text(t('testPrint'), { size: 26, align: 'center' });
  c.sep();
  c.text('Әә Іі Ңң Ғғ Үү Ұұ Ққ Өө Һһ', { size: 28, bold: true });
  c.text('АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ', { size: 22 });
  c.text('абвгдеёжзийклмнопрстуфхцчшщъыьэюя', { size: 22 });
  c.text('№ 1234567890 ₸', { size: 26 });
  c.sep();
  c.pair(t('tape'), `${settings.paperWidth} mm / ${c.width} px`, { size: 22 });
  if (productLink) c.gap(8).qr(productLink, 200);
  c.brand(branding);
  return c;
}

export function drawSaleReceipt(
  receipt: SaleReceipt,
  header: PrintHeader,
  settings: Pick<LocalSettings, 'paperWidth'>,
  t: Translate,
  link: string | null,
  copy = false,
): Promise<MonoBitmap> {
  return saleReceiptLayout(receipt, header, settings, t, link, copy).render();
}

export function drawRefundReceipt(refund: Refund, header: PrintHeader, settings: Pick<LocalSettings, 'paperWidth'>, t: Translate): Promise<MonoBitmap> {
  return refundReceiptLayout(refund, header, settings, t).render();
}

export function drawShiftReport(report: ShiftReport, header: PrintHeader, settings: Pick<LocalSettings, 'paperWidth'>, t: Translate): Promise<MonoBitmap> {
  return shiftReportLayout(report, header, settings, t).render();
}
