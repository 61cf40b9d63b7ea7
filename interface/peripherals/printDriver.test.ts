import { afterEach, describe, expect, it } from 'vitest';
import { makeTranslator } from '../foundation/i18n/translate';
import type { ToastKind } from '../foundation/ui/toastQueue';
import { defaultSettings } from '../foundation/values/settings';
import type { LocalSettings, PrinterTarget } from '../foundation/values/settings';
import type { SaleReceipt } from '../domain/saleRecords';
import { listPrinters, NO_PRINTER_MESSAGE, NO_SHELL_MESSAGE, sendToPrinter } from './printDriver';
import { DEFAULT_BRANDING } from './printHeader';
import { forgetPrintLogo, orderedDither, printLogo } from './printLogo';
import { receiptPrinter } from './receiptPrinting';

type Call = { name: string; args: Record<string, unknown> };

/** A desktop shell whose `print_raw` answers from `answer`. */
function fakeShell(answer: (call: Call) => unknown = () => null): Call[] {
  const calls: Call[] = [];
  globalThis.__ZOZIZ__ = {
    invoke: async (name, args = {}) => {
      const call = { name, args };
      calls.push(call);
      return answer(call);
    },
  };
  return calls;
}

afterEach(() => {
  delete globalThis.__ZOZIZ__;
});

const network: PrinterTarget = { kind: 'network', host: '127.0.0.1', port: 9100 };
const job = [0x1b, 0x40];

describe('sendToPrinter', () => {
  it('refuses a target of kind "none" without calling the shell', async () => {
    const calls = fakeShell();
    await expect(sendToPrinter({ kind: 'none' }, job)).rejects.toThrow(NO_PRINTER_MESSAGE);
    expect(NO_PRINTER_MESSAGE).toBe('Printer not configured');
    expect(calls).toEqual([]);
  });

  it('fails at once outside the desktop shell', async () => {
    await expect(sendToPrinter(network, job)).rejects.toThrow(NO_SHELL_MESSAGE);
  });

  it.each([
    ['no settings (the drawer pulse)', undefined, undefined],
    ['"whole"', { paperWidth: 80, printSend: 'whole' }, undefined],
    ['no print mode', { paperWidth: 80 }, undefined],
    ['"chunks" on 80 mm', { paperWidth: 80, printSend: 'chunks' }, 28_800],
    ['"slow" on 80 mm', { paperWidth: 80, printSend: 'slow' }, 14_400],
    ['"chunks" on 58 mm', { paperWidth: 58, printSend: 'chunks' }, 19_200],
    ['"slow" on 58 mm', { paperWidth: 58, printSend: 'slow' }, 9_600],
  ] as const)('%s: pace %s', async (_name, settings, pace) => {
    const calls = fakeShell();
    await sendToPrinter(network, Uint8Array.from(job), settings as LocalSettings | undefined);
    expect(calls).toHaveLength(1);
    expect(calls[0].name).toBe('print_raw');
    expect(calls[0].args).toEqual(pace === undefined ? { target: network, data: job } : { target: network, data: job, pace });
    expect('pace' in calls[0].args).toBe(pace !== undefined);
    expect(Array.isArray(calls[0].args.data)).toBe(true);
  });

  it("passes the shell's error text on unchanged", async () => {
    fakeShell(() => {
      throw new Error('Принтер 127.0.0.1:9100 не отвечает: Connection refused');
    });
    await expect(sendToPrinter(network, job)).rejects.toThrow(/^Принтер 127\.0\.0\.1:9100 не отвечает: Connection refused$/);
  });
});

describe('listPrinters', () => {
  it('is empty outside the desktop shell and the names inside it', async () => {
    expect(await listPrinters()).toEqual([]);
    fakeShell(() => ['XP-80C', 'Office']);
    expect(await listPrinters()).toEqual(['XP-80C', 'Office']);
  });
});

describe('printing steps of the sale screen', () => {
  function setup(printer: PrinterTarget, answer?: (call: Call) => unknown) {
    const calls = fakeShell(answer);
    const toasts: [string, ToastKind | undefined][] = [];
    const settings: LocalSettings = { ...defaultSettings(), printer, printSend: 'slow' };
    const printing = receiptPrinter({
      settings: () => settings,
      header: () => ({ shopName: 'Дүкен', printBranding: DEFAULT_BRANDING }),
      translator: () => makeTranslator('ru'),
      toast: (text, kind) => toasts.push([text, kind]),
      receiptLink: () => null,
    });
    return { calls, toasts, printing };
  }
  const receipt = { uuid: 'u', receiptNo: 1, lines: [], payments: [], total: 0, change: 0 } as unknown as SaleReceipt;

  it('the drawer pulse goes out unpaced even in the slow mode; by hand it is announced', async () => {
    const { calls, toasts, printing } = setup(network);
    expect(await printing.kickDrawer(false)).toBe(true);
    expect(await printing.kickDrawer()).toBe(true);
    expect(calls.map((c) => c.args)).toEqual([
      { target: network, data: [0x1b, 0x40, 0x1b, 0x70, 0x00, 0x19, 0xfa] },
      { target: network, data: [0x1b, 0x40, 0x1b, 0x70, 0x00, 0x19, 0xfa] },
    ]);
    expect(toasts).toEqual([['Ящик открыт', 'ok']]);
  });

  it('a failed pulse is shown once and never rejects', async () => {
    const { toasts, printing } = setup(network, () => {
      throw new Error('Принтер не настроен');
    });
    await expect(printing.kickDrawer(true)).resolves.toBe(false);
    expect(toasts).toEqual([['Чек не напечатан: Принтер не настроен', 'error']]);
  });

  it('without a printer nothing is sent; only a reprint by hand says so', async () => {
    const { calls, toasts, printing } = setup({ kind: 'none' });
    expect(await printing.kickDrawer()).toBe(false);
    expect(await printing.printSaleReceipt(receipt, false)).toBe(false);
    expect(toasts).toEqual([]);
    expect(await printing.printSaleReceipt(receipt, true)).toBe(false);
    expect(toasts).toEqual([['Принтер не настроен. Откройте настройки', 'error']]);
    expect(calls).toEqual([]);
  });

  it('a receipt that cannot be drawn is reported once, and the call resolves', async () => {
    // Node has no canvas: drawing fails, as a broken engine would.
    const { calls, toasts, printing } = setup(network);
    await expect(printing.printSaleReceipt(receipt, false)).resolves.toBe(false);
    expect(toasts).toHaveLength(1);
    expect(toasts[0][0]).toMatch(/^Чек не напечатан: /);
    expect(calls).toEqual([]);
  });
});

describe('print logo', () => {
  afterEach(() => forgetPrintLogo());

  it('documents asking at once share one drawing; a failure is forgotten and the next one tries again', async () => {
    let draws = 0;
    const failing = () => {
      draws++;
      return Promise.reject(new Error('no picture'));
    };
    const [a, b] = [printLogo(failing), printLogo(failing)];
    await expect(a).rejects.toThrow('no picture');
    await expect(b).rejects.toThrow('no picture');
    expect(draws).toBe(1);
    const logo = { width: 1, height: 1, data: new Uint8ClampedArray(4) };
    await expect(printLogo(() => (draws++, Promise.resolve(logo)))).resolves.toBe(logo);
    await expect(printLogo(failing)).resolves.toBe(logo);
    expect(draws).toBe(2);
  });

  it('the ordered dither compares 299 R + 587 G + 114 B with 16,000 M + 8,000', () => {
    // Row 0 of the matrix: 0, 8, 2, 10 → thresholds 8, 136, 40, 168 in grey.
    const row = (grey: number) => {
      const img = { width: 4, height: 1, data: new Uint8ClampedArray(16).map((_, i) => (i % 4 === 3 ? 255 : grey)) };
      return [...orderedDither(img).data].filter((_, i) => i % 4 === 0).map((v) => (v === 0 ? 1 : 0));
    };
    expect(row(7)).toEqual([1, 1, 1, 1]);
    expect(row(8)).toEqual([0, 1, 1, 1]);
    expect(row(40)).toEqual([0, 1, 0, 1]);
    expect(row(136)).toEqual([0, 0, 0, 1]);
    expect(row(168)).toEqual([0, 0, 0, 0]);
  });
});
