// The print driver: each document drawn and framed as an ESC/POS raster job with the band size of
// the print mode, and a job handed to `print_raw` with the printer target and, in the paced
// modes, the pace that matches those bands.
import type { Translate } from '../foundation/i18n/translate';
import { bytesArg, invoke, isDesktop } from '../foundation/platform/shell';
import type { LocalSettings, PrinterTarget } from '../foundation/values/settings';
import type { Refund } from '../domain/refundRecords';
import type { SaleReceipt, ShiftReport } from '../domain/saleRecords';
import { drawRefundReceipt, drawSaleReceipt, drawShiftReport, testPageLayout } from './layouts';
import type { PrintBranding, PrintHeader } from './printHeader';
import { bandRows, paceOf, rasterJob } from './raster';

export { drawerKickBytes } from './raster';

export type PrintSettings = Pick<LocalSettings, 'paperWidth' | 'printSend'>;

export const NO_PRINTER_MESSAGE = 'Printer not configured';
export const NO_SHELL_MESSAGE = 'Printing needs the desktop application';

/** The product's web page for the test page's QR code, a build setting; empty leaves it out. */
export const PRODUCT_LINK: string = import.meta.env?.VITE_ZOZIZ_PRODUCT_URL ?? '';

export async function saleReceiptBytes(
  receipt: SaleReceipt,
  header: PrintHeader,
  settings: PrintSettings,
  t: Translate,
  link: string | null,
  copy = false,
): Promise<Uint8Array> {
  return rasterJob(await drawSaleReceipt(receipt, header, settings, t, link, copy), bandRows(settings));
}

export async function refundReceiptBytes(refund: Refund, header: PrintHeader, settings: PrintSettings, t: Translate): Promise<Uint8Array> {
  return rasterJob(await drawRefundReceipt(refund, header, settings, t), bandRows(settings));
}

export async function shiftReportBytes(report: ShiftReport, header: PrintHeader, settings: PrintSettings, t: Translate): Promise<Uint8Array> {
  return rasterJob(await drawShiftReport(report, header, settings, t), bandRows(settings));
}

export async function testPageBytes(settings: PrintSettings, t: Translate, branding: PrintBranding, productLink = PRODUCT_LINK): Promise<Uint8Array> {
  return rasterJob(await testPageLayout(settings, t, branding, productLink).render(), bandRows(settings));
}

/**
 * Hands the job to the printer; resolves when `print_raw` has answered and rejects with its
 * answer's text. Never retries. Without settings (the drawer pulse) the job is never paced.
 */
export async function sendToPrinter(target: PrinterTarget, job: Uint8Array | readonly number[], settings?: PrintSettings | null): Promise<void> {
  if (!target || target.kind === 'none') throw new Error(NO_PRINTER_MESSAGE);
  if (!isDesktop()) throw new Error(NO_SHELL_MESSAGE);
  const pace = paceOf(settings);
  await invoke('print_raw', pace !== null ? { target, data: bytesArg(job), pace } : { target, data: bytesArg(job) });
}

/** The system's printer names; none outside the desktop shell. */
export async function listPrinters(): Promise<string[]> {
  if (!isDesktop()) return [];
  const names = await invoke('list_printers');
  return Array.isArray(names) ? names.filter((n): n is string => typeof n === 'string') : [];
}
