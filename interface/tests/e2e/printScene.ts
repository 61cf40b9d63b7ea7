// The printing modules in the real window, for the printing end-to-end test and benchmark:
// window.__print draws documents with the engine's canvas and fonts, hands back the painted
// slices as PNG and the job bytes, and prints through the shell's print_raw.
import { makeTranslator } from '../../foundation/i18n/translate';
import { defaultSettings } from '../../foundation/values/settings';
import type { LocalSettings, PrinterTarget } from '../../foundation/values/settings';
import type { Refund } from '../../domain/refundRecords';
import { refundReceiptLayout, saleReceiptLayout, shiftReportLayout, testPageLayout } from '../../peripherals/layouts';
import { sendToPrinter } from '../../peripherals/printDriver';
import type { PrintHeader } from '../../peripherals/printHeader';
import { DEFAULT_BRANDING } from '../../peripherals/printHeader';
import type { RgbaImage, SlicedPicture } from '../../peripherals/raster';
import { bandRows, rasterJob } from '../../peripherals/raster';
import type { ReceiptCanvas } from '../../peripherals/receiptCanvas';
import { receiptPrinter } from '../../peripherals/receiptPrinting';
import type { SaleReceipt, ShiftReport } from '../../domain/saleRecords';

export type Doc =
  | { kind: 'sale'; receipt: SaleReceipt; link: string | null; copy?: boolean }
  | { kind: 'refund'; refund: Refund }
  | { kind: 'shift'; report: ShiftReport }
  | { kind: 'test'; productLink: string };

export interface DrawRequest {
  doc: Doc;
  header: PrintHeader;
  settings: Partial<LocalSettings>;
  lang: 'kk' | 'ru';
}

function layout({ doc, header, settings, lang }: DrawRequest): ReceiptCanvas {
  const t = makeTranslator(lang);
  const s = { ...defaultSettings(), ...settings };
  switch (doc.kind) {
    case 'sale':
      return saleReceiptLayout(doc.receipt, header, s, t, doc.link, doc.copy ?? false);
    case 'refund':
      return refundReceiptLayout(doc.refund, header, s, t);
    case 'shift':
      return shiftReportLayout(doc.report, header, s, t);
    case 'test':
      return testPageLayout(s, t, header.printBranding ?? DEFAULT_BRANDING, doc.productLink);
  }
}

function base64(bytes: Uint8Array): string {
  let text = '';
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function fromBase64(text: string): Uint8Array {
  return Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
}

function slicePng(slice: RgbaImage): string {
  const canvas = document.createElement('canvas');
  canvas.width = slice.width;
  canvas.height = slice.height;
  canvas.getContext('2d')!.putImageData(new ImageData(Uint8ClampedArray.from(slice.data), slice.width, slice.height), 0, 0);
  return canvas.toDataURL('image/png');
}

async function picture(req: DrawRequest, sliceRows?: number): Promise<SlicedPicture> {
  return layout(req).render(sliceRows);
}

const api = {
  /** The painted slices as PNG and the job of the same picture. */
  async draw(req: DrawRequest, sliceRows?: number) {
    const pic = await picture(req, sliceRows);
    const slices = [...pic.slices()].map(slicePng);
    const job = rasterJob(pic, bandRows({ ...defaultSettings(), ...req.settings }));
    return { width: pic.width, height: pic.height, slices, job: base64(job) };
  },

  /** The job of the document alone, as the print driver makes it. */
  async job(req: DrawRequest): Promise<string> {
    return base64(rasterJob(await picture(req), bandRows({ ...defaultSettings(), ...req.settings })));
  },

  async send(target: PrinterTarget, job: string, settings: Partial<LocalSettings> | null): Promise<string | null> {
    try {
      await sendToPrinter(target, fromBase64(job), settings ? { ...defaultSettings(), ...settings } : null);
      return null;
    } catch (e) {
      return e instanceof Error ? e.message : String(e);
    }
  },

  /** After a cash sale: the drawer pulse, then the receipt, as the sale screen does; the toasts shown. */
  async afterCashSale(req: DrawRequest & { doc: Extract<Doc, { kind: 'sale' }> }) {
    const toasts: string[] = [];
    const settings = { ...defaultSettings(), ...req.settings };
    const printing = receiptPrinter({
      settings: () => settings,
      header: () => req.header,
      translator: () => makeTranslator(req.lang),
      toast: (text, kind) => toasts.push(`${kind}: ${text}`),
      receiptLink: () => req.doc.link,
    });
    const kicked = await printing.kickDrawer(false);
    const printed = await printing.printSaleReceipt(req.doc.receipt, false);
    return { kicked, printed, toasts };
  },

  /** Milliseconds of one job of `size` bytes through print_raw, the whole way to the printer. */
  async sendSized(target: PrinterTarget, size: number): Promise<number> {
    const job = new Uint8Array(size).map((_, i) => i & 0x7f);
    const started = performance.now();
    await sendToPrinter(target, job, null);
    return performance.now() - started;
  },

  /** Milliseconds of a fixed loop over one byte of each of 1,179,648 pixels: how fast this page runs now. */
  calibrate(): number {
    const started = performance.now();
    const buf = new Uint8ClampedArray(576 * 2048 * 4);
    for (let i = 0; i < buf.length; i += 4) buf[i] = buf[i + 1] ^ 3;
    return performance.now() - started;
  },

  /** Milliseconds of each of `n` runs of drawing and encoding. */
  async time(req: DrawRequest, n: number): Promise<number[]> {
    const rows = bandRows({ ...defaultSettings(), ...req.settings });
    const ms: number[] = [];
    for (let i = 0; i < n; i++) {
      const started = performance.now();
      rasterJob(await picture(req), rows);
      ms.push(performance.now() - started);
    }
    return ms;
  },
};

export type PrintScene = typeof api;
(window as unknown as { __print: PrintScene }).__print = api;
