// What the sale screen, refunds, log-out and the settings call to print: each step draws, sends and
// reports its own outcome in one toast. None of them ever rejects, so a sale, refund or log-out
// that was already stored is never undone or held up by its printer.
import type { Translate } from '../foundation/i18n/translate';
import type { LocalSettings } from '../foundation/values/settings';
import type { ShowToast } from '../foundation/ui/Toasts';
import type { Refund } from '../domain/refundRecords';
import type { SaleReceipt, ShiftReport } from '../domain/saleRecords';
import type { PrintBranding, PrintHeader } from './printHeader';
import { drawerKickBytes, refundReceiptBytes, saleReceiptBytes, sendToPrinter, shiftReportBytes, testPageBytes } from './printDriver';

export interface PrintingContext {
  settings(): LocalSettings;
  header(): PrintHeader;
  translator(): Translate;
  toast: ShowToast;
  /** The receipt's public page for its QR code, or null when the shop turns receipt QR codes off. */
  receiptLink(receipt: SaleReceipt): string | null;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

export interface ReceiptPrinter {
  /** After a sale (not by hand) or a reprint from the journal (by hand, printed as a copy). */
  printSaleReceipt(receipt: SaleReceipt, byHand: boolean): Promise<boolean>;
  /** The drawer pulse; announced when asked for by hand. */
  kickDrawer(announce?: boolean): Promise<boolean>;
  /** After a stored refund: a cash refund pulses the drawer first, silently. */
  printRefundSlip(refund: Refund): Promise<boolean>;
  printShiftReport(report: ShiftReport): Promise<boolean>;
  /** The settings' test button, with the dialog's unsaved settings and language. */
  printTestPage(settings: LocalSettings, t: Translate, branding: PrintBranding): Promise<boolean>;
}

export function receiptPrinter(ctx: PrintingContext): ReceiptPrinter {
  const failed = (e: unknown) => {
    ctx.toast(ctx.translator()('printFailed', { msg: messageOf(e) }), 'error');
    return false;
  };

  async function pulse(announce: boolean, quietFailure: boolean): Promise<boolean> {
    const { printer } = ctx.settings();
    if (printer.kind === 'none') return false;
    try {
      await sendToPrinter(printer, drawerKickBytes());
    } catch (e) {
      return quietFailure ? false : failed(e);
    }
    if (announce) ctx.toast(ctx.translator()('drawerKicked'), 'ok');
    return true;
  }

  return {
    async printSaleReceipt(receipt, byHand) {
      const settings = ctx.settings();
      const t = ctx.translator();
      if (settings.printer.kind === 'none') {
        if (byHand) ctx.toast(t('noPrinter'), 'error');
        return false;
      }
      try {
        const job = await saleReceiptBytes(receipt, ctx.header(), settings, t, ctx.receiptLink(receipt), byHand);
        await sendToPrinter(settings.printer, job, settings);
        return true;
      } catch (e) {
        return failed(e);
      }
    },

    kickDrawer: (announce = true) => pulse(announce, false),

    async printRefundSlip(refund) {
      const settings = ctx.settings();
      if (settings.printer.kind === 'none') return false;
      if (refund.method === 'cash') await pulse(false, true);
      try {
        await sendToPrinter(settings.printer, await refundReceiptBytes(refund, ctx.header(), settings, ctx.translator()), settings);
        return true;
      } catch (e) {
        return failed(e);
      }
    },

    async printShiftReport(report) {
      const settings = ctx.settings();
      const t = ctx.translator();
      if (settings.printer.kind === 'none') return false;
      try {
        await sendToPrinter(settings.printer, await shiftReportBytes(report, ctx.header(), settings, t), settings);
      } catch (e) {
        return failed(e);
      }
      ctx.toast(t('sessionPrinted'), 'ok');
      return true;
    },

    async printTestPage(settings, t, branding) {
      if (settings.printer.kind === 'none') return false;
      try {
        await sendToPrinter(settings.printer, await testPageBytes(settings, t, branding), settings);
      } catch (e) {
        ctx.toast(t('printErr', { msg: messageOf(e) }), 'error');
        return false;
      }
      ctx.toast(t('testSent'), 'ok');
      return true;
    },
  };
}
