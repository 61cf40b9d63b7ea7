// The printing modules in the real window, for the printing end-to-end test and benchmark:
// window.__print draws documents with the engine's canvas and fonts, hands back the painted
// slices as PNG and the job bytes, and prints through the shell's print_raw.
import ReceiptPrinterEncoder from '@point-of-sale/receipt-printer-encoder';
import { makeTranslator } from '../../foundation/i18n/translate';
import { defaultSettings } from '../../foundation/values/settings';
import type { LocalSettings, PrinterTarget } from '../../foundation/values/settings';
import type { Refund } from '../../domain/refundRecords';
import { refundReceiptLayout, saleReceiptLayout, shiftReportLayout, testPageLayout } from '../../peripherals/layouts';
import { sendToPrinter } from '../../peripherals/printDriver';
import type { PrintHeader } from '../../peripherals/printHeader';
import { DEFAULT_BRANDING } from '../../peripherals/printHeader';
import type { MonoBitmap, RgbaImage, SlicedPicture } from '../../peripherals/raster';
import { bandRows, rasterJob } from '../../peripherals/raster';
import { renderCounts, type ReceiptCanvas } from '../../peripherals/receiptCanvas';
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

let sales = 0;

/** The request's sale with item names, prices and link of its own. */
function freshSale(req: DrawRequest): DrawRequest {
  if (req.doc.kind !== 'sale') return req;
  const n = ++sales;
  const receipt = { ...req.doc.receipt, uuid: `${req.doc.receipt.uuid.slice(0, -6)}${String(n).padStart(6, '0')}` };
  receipt.lines = receipt.lines.map((l, i) => ({ ...l, name: `${l.name} ${n}.${i}`, price: l.price + n / 100 }));
  return { ...req, doc: { ...req.doc, receipt, link: req.doc.link && `${req.doc.link.slice(0, -36)}${receipt.uuid}` } };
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

/** The document as the print driver makes it. */
async function picture(req: DrawRequest): Promise<MonoBitmap> {
  return layout(req).render();
}

const api = {
  /**
   * The whole picture painted on the page's canvas in slices (as PNG), the job printed from those
   * slices, and the job the print driver makes.
   */
  async draw(req: DrawRequest, sliceRows?: number) {
    const painted: SlicedPicture = await layout(req).paint(sliceRows);
    const slices = [...painted.slices()].map(slicePng);
    const rows = bandRows({ ...defaultSettings(), ...req.settings });
    return {
      width: painted.width,
      height: painted.height,
      slices,
      paintedJob: base64(rasterJob(painted, rows)),
      job: base64(rasterJob(await picture(req), rows)),
    };
  },

  /** The job of the document alone, as the print driver makes it, and whether it had to be painted whole. */
  async job(req: DrawRequest): Promise<{ job: string; paintedWhole: boolean }> {
    const before = renderCounts.whole;
    const job = base64(rasterJob(await picture(req), bandRows({ ...defaultSettings(), ...req.settings })));
    return { job, paintedWhole: renderCounts.whole !== before };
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

  /**
   * Milliseconds of each of `n` runs of drawing and encoding; `fresh`: each run a sale of its own,
   * its item names, amounts and link never printed before in this page.
   */
  async time(req: DrawRequest, n: number, fresh = false): Promise<number[]> {
    const rows = bandRows({ ...defaultSettings(), ...req.settings });
    const ms: number[] = [];
    for (let i = 0; i < n; i++) {
      const run = fresh ? freshSale(req) : req;
      const started = performance.now();
      rasterJob(await picture(run), rows);
      ms.push(performance.now() - started);
    }
    return ms;
  },

  /** Milliseconds of each of `n` encodings of the document's painted picture by the peer encoder of the tests. */
  async peer(req: DrawRequest, n: number): Promise<number[]> {
    const painted = await layout(req).paint(Number.MAX_SAFE_INTEGER);
    const [whole] = [...painted.slices()];
    const image = { width: painted.width, height: painted.height, data: Uint8ClampedArray.from(whole.data) };
    const ms: number[] = [];
    for (let i = 0; i < n; i++) {
      const started = performance.now();
      new ReceiptPrinterEncoder({ language: 'esc-pos', imageMode: 'raster', columns: painted.width === 576 ? 48 : 32 })
        .image(image, image.width, image.height, 'threshold', 128)
        .encode();
      ms.push(performance.now() - started);
    }
    return ms;
  },

  /** Documents made from their texts' boxes and those painted whole, so far in this page. */
  renderCounts: () => ({ ...renderCounts }),
};

export type PrintScene = typeof api;
(window as unknown as { __print: PrintScene }).__print = api;
