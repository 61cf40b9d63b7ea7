// Receipts drawn by the real window's engine and printed through print_raw to a network printer
// on loopback: the printer's bytes are decoded back into a picture and compared dot for dot with
// the canvas the receipt was painted on. The printed pictures go to the test output folder as
// PNG, with their job hashes (fonts pinned by the project's font configuration).
import { execFileSync } from 'node:child_process';
import { createHash } from 'node:crypto';
import { mkdirSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { resolve } from 'node:path';
import { PNG } from 'pngjs';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { decodeJob, type DecodedJob } from '../printer/escpos';
import { fixedSale, receiptLink, scrambledSale, shopHeader, variedSale } from '../printer/fixtures';
import type { PrinterSink } from '../printer/sink';
import type { DrawRequest, PrintScene } from './printScene';
import { openPrintWindow, type PrintWindow } from './printWindow';

const OUTPUT = resolve(__dirname, '../../../test-output');

/**
 * Job hashes of the fixed sale with Debian 12's Liberation Sans and DejaVu Sans. A change of the
 * layout, the fonts or the engine's text drawing changes them: look at the PNGs, then update.
 */
const GOLDEN: Record<string, string> = {
  'receipt-sale-80mm': '41b157204c49ccca403a4ecd4a724d8b56b2574e3c66b790bb6c374c50200b71',
  'receipt-sale-58mm': 'd16b0103b1da359914c06655e854e90b4c130b929d30cfe81c6dd1633e94d0ae',
};

let win: PrintWindow;
let sink: PrinterSink;
const scene: PrintWindow['call'] = (name, ...args) => win.call(name, ...args);

beforeAll(async () => {
  win = await openPrintWindow();
  sink = win.sink;
});

afterAll(async () => {
  await win?.close();
});

type Drawn = Awaited<ReturnType<PrintScene['draw']>>;
const printer = () => ({ kind: 'network' as const, host: '127.0.0.1', port: sink.port });

/** The painted slices stacked, as 1 for a pixel whose luminance is below 128 (weighed in integers). */
function canvasDots(drawn: Drawn): { dots: Uint8Array; rows: number[] } {
  const dots = new Uint8Array(drawn.width * drawn.height);
  const rows: number[] = [];
  let top = 0;
  for (const url of drawn.slices) {
    const png = PNG.sync.read(Buffer.from(url.slice(url.indexOf(',') + 1), 'base64'));
    expect(png.width).toBe(drawn.width);
    for (let i = 0; i < png.width * png.height; i++) {
      const p = i * 4;
      dots[top * drawn.width + i] = 299 * png.data[p] + 587 * png.data[p + 1] + 114 * png.data[p + 2] < 128_000 ? 1 : 0;
    }
    rows.push(png.height);
    top += png.height;
  }
  expect(top).toBe(drawn.height);
  return { dots, rows };
}

function mismatches(job: DecodedJob, expected: Uint8Array, width: number): number {
  let wrong = 0;
  for (let y = 0; y < job.height; y++)
    for (let x = 0; x < job.width; x++) if (job.dots[y * job.width + x] !== (x < width ? expected[y * width + x] : 0)) wrong++;
  return wrong;
}

function writePng(name: string, job: DecodedJob): void {
  const png = new PNG({ width: job.width, height: job.height });
  for (let i = 0; i < job.width * job.height; i++) {
    const v = job.dots[i] ? 0 : 255;
    png.data.set([v, v, v, 255], i * 4);
  }
  mkdirSync(OUTPUT, { recursive: true });
  writeFileSync(resolve(OUTPUT, `${name}.png`), PNG.sync.write(png));
}

const sha256 = (bytes: Uint8Array) => createHash('sha256').update(bytes).digest('hex');
const FRAME_HEAD = [0x1b, 0x40, 0x1b, 0x61, 0x01];
const FRAME_TAIL = [0x1b, 0x64, 0x04, 0x1d, 0x56, 0x42, 0x00];
const DRAWER = [0x1b, 0x40, 0x1b, 0x70, 0x00, 0x19, 0xfa];

describe('a cash sale printed through print_raw to a network printer', () => {
  it.each([
    [80, 576, 'ru'],
    [58, 384, 'kk'],
  ] as const)('%i mm: the drawer pulse, then one receipt whose picture is the canvas dot for dot', async (paperWidth, dots, lang) => {
    const name = `receipt-sale-${paperWidth}mm`;
    const req: DrawRequest = {
      doc: { kind: 'sale', receipt: fixedSale(3), link: receiptLink },
      header: shopHeader,
      settings: { paperWidth, printer: printer() },
      lang,
    };
    const drawn = await scene('draw', req);
    const before = sink.jobs.length;

    const outcome = await scene('afterCashSale', req as DrawRequest & { doc: { kind: 'sale' } } as never);
    expect(outcome).toEqual({ kicked: true, printed: true, toasts: [] });
    const [pulse, receipt] = (await sink.waitForJobs(before + 2)).slice(before);
    expect([...pulse.bytes]).toEqual(DRAWER);

    // The same picture drawn twice gives the same bytes, and the printer got exactly those.
    expect(sha256(receipt.bytes)).toBe(sha256(Buffer.from(drawn.job, 'base64')));
    const job = decodeJob(receipt.bytes);
    expect(job.head).toEqual(FRAME_HEAD);
    expect(job.tail).toEqual(FRAME_TAIL);
    expect(job.between).toEqual([]);
    expect(job.width).toBe(dots);
    expect(job.height).toBe(drawn.height);
    expect(job.bands.slice(0, -1).every((b) => b.rows === 255)).toBe(true);

    const canvas = canvasDots(drawn);
    expect(mismatches(job, canvas.dots, drawn.width)).toBe(0);
    // Something was drawn: text, rules and the QR code blacken a fair share of the dots.
    const black = job.dots.reduce((n, d) => n + d, 0) / job.dots.length;
    expect(black).toBeGreaterThan(0.03);

    writePng(name, job);
    // The printed QR code reads back as the receipt's public page.
    const read = execFileSync('zbarimg', ['--raw', '-q', resolve(OUTPUT, `${name}.png`)], { encoding: 'utf8' });
    expect(read.trim()).toBe(receiptLink);
    const hash = sha256(receipt.bytes);
    writeFileSync(resolve(OUTPUT, `${name}.sha256`), `${hash}\n`);
    expect(hash).toBe(GOLDEN[name]);
  });
});

describe('the other documents', () => {
  const refund = {
    uuid: 'r1',
    refundNo: 7,
    createdAt: '2026-03-05T10:30:00.000Z',
    receiptUuid: fixedSale().uuid,
    receiptNo: 1024,
    cashierId: 'c1',
    cashierName: 'Айгүл Серікқызы',
    approvedByName: 'Ерлан',
    lines: [{ position: 1, key: 'l1', name: 'Сүт 3,2% «Өнім» 1 л', unit: 'шт', price: 500, qty: 1 }],
    method: 'card' as const,
    total: 500,
    terminal: { provider: 'kaspi' as const, terminalName: 'Kaspi 1', method: 'card' as const, txId: '123456789012' },
    status: 'pending' as const,
  };
  const report = {
    cashierName: 'Айгүл Серікқызы',
    from: '2026-03-05T03:00:00.000Z',
    to: '2026-03-05T15:00:00.000Z',
    receipts: 31,
    total: 248_500,
    cash: 150_000,
    card: 98_500,
    debt: 0,
    refunds: 1,
    refundsTotal: 500,
    drawer: 180_000,
    handOver: { amount: 150_000, left: 30_000 },
  };

  it.each([
    ['refund-slip-80mm', { kind: 'refund' as const, refund }, 80, 'ru'],
    ['shift-report-80mm', { kind: 'shift' as const, report }, 80, 'kk'],
  ] as const)('%s is drawn as wide as the paper and prints as drawn', async (name, doc, paperWidth, lang) => {
    const drawn = await scene('draw', { doc, header: shopHeader, settings: { paperWidth }, lang });
    expect(drawn.width).toBe(576);
    const job = decodeJob(Buffer.from(drawn.job, 'base64'));
    expect(mismatches(job, canvasDots(drawn).dots, drawn.width)).toBe(0);
    writePng(name, job);
  });
});

describe('the bytes of every kind of document', () => {
  const refund = {
    uuid: 'r2',
    refundNo: 12,
    createdAt: '2026-03-05T10:30:00.000Z',
    receiptUuid: variedSale().uuid,
    receiptNo: 987654,
    cashierId: 'c2',
    cashierName: 'Ержан Әбдіқадырұлы-Жүсіпбеков',
    approvedByName: 'Ерлан',
    lines: variedSale().lines.map((l, i) => ({ ...l, position: i + 1 })),
    method: 'card' as const,
    total: 5000,
    terminal: { provider: 'halyk' as const, terminalName: 'Halyk 1', method: 'qr' as const, txId: '998877665544', manual: true },
    status: 'pending' as const,
  };
  const report = {
    cashierName: 'Ержан Әбдіқадырұлы-Жүсіпбеков',
    from: '2026-03-05T03:00:00.000Z',
    to: '2026-03-05T15:00:00.000Z',
    receipts: 1204,
    total: 1_248_500.5,
    cash: 750_000.25,
    card: 498_500.25,
    debt: 12_000,
    refunds: 3,
    refundsTotal: 11_500,
    drawer: 0,
  };
  const sale = (lines: number) => ({ kind: 'sale' as const, receipt: fixedSale(lines), link: receiptLink });
  const branded = { ...shopHeader, printBranding: { slogan: 'Түркістанда жасалған — «Orvanta»', showLogo: true, receipts: true, labels: false } };
  // Job hashes with the pinned fonts: however the drawing is done, these are the bytes printed.
  const JOBS: Array<[string, DrawRequest, string]> = [
    [
      'sale of 50 lines, 80 mm',
      { doc: sale(50), header: shopHeader, settings: { paperWidth: 80 }, lang: 'ru' },
      '769776be275be9bf971a3ba79a891f28900336fe11f9b11c8798b4f83823b0d8',
    ],
    [
      'sale of 480 lines, 80 mm, in bands of 56',
      { doc: sale(480), header: shopHeader, settings: { paperWidth: 80, printSend: 'slow' }, lang: 'ru' },
      'f9a6c864c1aefc4216139d0da66f08ab1bac377e58e10b9fcb64cc7fdb3b71c6',
    ],
    [
      'every part of a sale, 80 mm',
      { doc: { kind: 'sale', receipt: variedSale(), link: receiptLink }, header: branded, settings: { paperWidth: 80 }, lang: 'kk' },
      '2274d119799cbf9d5d3bc45f196b861d0b11c0825fd231e2255e2fb46966441a',
    ],
    [
      'every part of a sale, a copy without its QR code, 58 mm',
      { doc: { kind: 'sale', receipt: variedSale(), link: null, copy: true }, header: branded, settings: { paperWidth: 58 }, lang: 'ru' },
      '8ee78f1573720e42f3165a3fbb870ae4e5acfbed80d353f0e666e7344d848c01',
    ],
    [
      'refund slip, 58 mm',
      { doc: { kind: 'refund', refund }, header: branded, settings: { paperWidth: 58 }, lang: 'kk' },
      'b83976fd398ab15dc3812e762dab24d42e4d21bdacd283ed852d99d05dc91370',
    ],
    [
      'shift report, 80 mm',
      {
        doc: { kind: 'shift', report },
        header: { ...shopHeader, printBranding: { slogan: 'Тек слоган', showLogo: false, receipts: true, labels: false } },
        settings: { paperWidth: 80 },
        lang: 'ru',
      },
      'cd84711cdc8f1f24557c08602cf3ba043c9f5ca4dd01af519c4683c355213d54',
    ],
    [
      'test page, 80 mm',
      { doc: { kind: 'test', productLink: 'https://orvanta.example.kz/zoziz' }, header: shopHeader, settings: { paperWidth: 80 }, lang: 'ru' },
      'cbe5ec31288584d077fedfba038b7fbc2fd43a546f36a07d937f334d7fc0869a',
    ],
  ];

  it.each(JOBS)('%s', async (_name, req, hash) => {
    const { job, paintedWhole } = await scene('job', req);
    const bytes = Buffer.from(job, 'base64');
    expect(decodeJob(bytes).height).toBeGreaterThan(0);
    expect(sha256(bytes)).toBe(hash);
    // Made from the texts' own boxes, not by painting the whole picture and reading it all back.
    expect(paintedWhole).toBe(false);
  });

  it.each([
    [1, 80, 'kk'],
    [2, 58, 'ru'],
    [3, 80, 'ru'],
  ] as const)('texts of every shape, seed %i on %i mm: the dots of the whole picture painted', async (seed, paperWidth, lang) => {
    const { receipt, header } = scrambledSale(seed);
    const req: DrawRequest = { doc: { kind: 'sale', receipt, link: receiptLink }, header, settings: { paperWidth }, lang };
    const drawn = await scene('draw', req);
    expect(drawn.job).toBe(drawn.paintedJob);
    expect((await scene('job', req)).paintedWhole).toBe(false);
  });
});

describe('long and paced jobs', () => {
  it('a receipt taller than a canvas may be (480 lines, over 32,767 rows) is painted in slices and prints whole', async () => {
    const req: DrawRequest = {
      doc: { kind: 'sale', receipt: fixedSale(480), link: receiptLink },
      header: shopHeader,
      settings: { paperWidth: 80 },
      lang: 'ru',
    };
    const drawn = await scene('draw', req);
    expect(drawn.height).toBeGreaterThan(32_767);
    const canvas = canvasDots(drawn);
    expect(canvas.rows.every((r) => r <= 4096)).toBe(true);
    expect(canvas.rows.length).toBe(Math.ceil(drawn.height / 4096));

    const before = sink.jobs.length;
    expect(await scene('send', printer(), drawn.job, req.settings)).toBeNull();
    const [got] = (await sink.waitForJobs(before + 1)).slice(before);
    const job = decodeJob(got.bytes);
    expect(job.height).toBe(drawn.height);
    expect(mismatches(job, canvas.dots, drawn.width)).toBe(0);
    // The last line and the brand block are there, past the first slices.
    expect(job.dots.subarray((drawn.height - 200) * 576).some((d) => d === 1)).toBe(true);
  });

  it('slice borders leave no seam: painted in slices of 97 rows, a receipt gives the same job as in one slice', async () => {
    const req: DrawRequest = { doc: { kind: 'sale', receipt: fixedSale(6), link: receiptLink }, header: shopHeader, settings: { paperWidth: 80 }, lang: 'kk' };
    const [thin, whole] = [await scene('draw', req, 97), await scene('draw', req)];
    expect(thin.slices.length).toBe(Math.ceil(thin.height / 97));
    expect(whole.slices.length).toBe(1);
    expect(sha256(Buffer.from(thin.paintedJob, 'base64'))).toBe(sha256(Buffer.from(whole.paintedJob, 'base64')));
    expect(sha256(Buffer.from(thin.paintedJob, 'base64'))).toBe(sha256(Buffer.from(whole.job, 'base64')));
  });

  it('the "chunks" mode on 58 mm sends bands of 85 rows with a pace, and they arrive whole', async () => {
    const req: DrawRequest = {
      doc: { kind: 'test', productLink: 'https://orvanta.example.kz/zoziz' },
      header: shopHeader,
      settings: { paperWidth: 58, printSend: 'chunks' },
      lang: 'kk',
    };
    const drawn = await scene('draw', req);
    const before = sink.jobs.length;
    expect(await scene('send', printer(), drawn.job, req.settings)).toBeNull();
    const [got] = (await sink.waitForJobs(before + 1)).slice(before);
    const job = decodeJob(got.bytes);
    expect(job.bands.slice(0, -1).map((b) => b.rows)).toEqual(Array(job.bands.length - 1).fill(85));
    expect(job.bands.every((b) => b.bytesPerRow === 48)).toBe(true);
    expect(mismatches(job, canvasDots(drawn).dots, drawn.width)).toBe(0);
    writePng('test-page-58mm', job);
  });
});

describe('a printer that does not answer', () => {
  it('each failed job is reported once, and neither call rejects', async () => {
    const closed = await new Promise<number>((res) => {
      const s = createServer();
      s.listen(0, '127.0.0.1', () => {
        const port = (s.address() as { port: number }).port;
        s.close(() => res(port));
      });
    });
    const req = {
      doc: { kind: 'sale' as const, receipt: fixedSale(1), link: null },
      header: shopHeader,
      settings: { paperWidth: 80 as const, printer: { kind: 'network' as const, host: '127.0.0.1', port: closed } },
      lang: 'ru' as const,
    };
    const outcome = await scene('afterCashSale', req as never);
    expect(outcome.kicked).toBe(false);
    expect(outcome.printed).toBe(false);
    expect(outcome.toasts).toHaveLength(2);
    for (const t of outcome.toasts) expect(t).toMatch(new RegExp(`^error: Чек не напечатан: Принтер 127\\.0\\.0\\.1:${closed} не отвечает: `));
  });
});
