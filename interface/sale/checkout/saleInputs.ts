// What the sale screen derives from the bootstrap for paying and printing: the printed header, the
// receipt's public link for its QR code, and the transfer address shown in the payment dialog.
import { brandingFrom, type PrintHeader } from '../../peripherals/printHeader';
import type { SaleReceipt } from '../../domain/saleRecords';
import type { BootstrapInfo } from '../../server/api/records';

const text = (v: unknown): string | undefined => (typeof v === 'string' && v !== '' ? v : undefined);

export function buildPrintHeader(boot: BootstrapInfo): PrintHeader {
  const point = (boot.pointOfSale ?? null) as { name?: unknown; address?: unknown } | null;
  const settings = boot.settings ?? {};
  const header: PrintHeader = { shopName: text(boot.shop?.name) ?? '', printBranding: brandingFrom(boot.printBranding) };
  const address = text(point?.address) ?? text(boot.shop?.address);
  if (address) header.address = address;
  const posName = text(point?.name);
  if (posName) header.posName = posName;
  const top = text(settings.receiptHeader);
  if (top) header.header = top;
  const foot = text(settings.receiptFooter);
  if (foot) header.footer = foot;
  return header;
}

/** The receipt's public page, or null when the shop turns receipt QR codes off. */
export function receiptPageLink(publicBase: string, shopSettings: Record<string, unknown> | undefined, receipt: Pick<SaleReceipt, 'uuid'>): string | null {
  if (shopSettings?.receiptQr === false) return null;
  return `${publicBase}/checkview/${receipt.uuid}`;
}

/** The point's own transfer address when set, else the shop's; only an https address counts. */
export function payQrUrl(boot: BootstrapInfo): string | null {
  const settings = boot.settings ?? {};
  const pointId = text((boot.pointOfSale as { _id?: unknown } | null | undefined)?._id);
  const points = settings.payQrPoints as Record<string, unknown> | undefined;
  const own = pointId && points && typeof points === 'object' ? text(points[pointId]) : undefined;
  const url = own ?? text(settings.payQr);
  return url && /^https:\/\//i.test(url) ? url : null;
}
