import { describe, expect, it } from 'vitest';
import { makeTranslator } from '../foundation/i18n/translate';
import type { Refund } from '../domain/refundRecords';
import type { SaleReceipt, ShiftReport } from '../domain/saleRecords';
import { receiptDate, refundReceiptLayout, saleReceiptLayout, shiftReportLayout, testPageLayout } from './layouts';
import type { PrintHeader } from './printHeader';
import { DEFAULT_BRANDING } from './printHeader';
import type { CanvasOp, ReceiptCanvas } from './receiptCanvas';

process.env.TZ = 'Asia/Almaty';

const ru = makeTranslator('ru');
const kk = makeTranslator('kk');
const env = { measure: (_font: string, s: string) => [...s].length * 8 };
const NBSP = '\u00a0';

const header: PrintHeader = {
  shopName: 'Дүкен «Береке»',
  address: 'Түркістан, Тәуке хан 5',
  posName: 'Касса 1',
  header: ' БСН 123456789012 \n\n  ',
  footer: '',
  printBranding: DEFAULT_BRANDING,
};

const sale: SaleReceipt = {
  uuid: '0b6f6a0e-3c1e-4f6b-9a51-2f7d2a8b9c10',
  receiptNo: 42,
  createdAt: '2026-03-05T04:07:00.000Z',
  cashierId: 'c1',
  cashierName: 'Айгүл',
  priceTierCode: 'retail',
  lines: [
    { key: 'a', name: 'Нан', unit: 'шт', price: 150, qty: 2, addedAt: 0 },
    { key: 'b', name: 'Сүт', unit: 'шт', price: 1250.5, qty: 1, addedAt: 0, discount: 50 },
  ],
  payments: [{ method: 'cash', amount: 1500.5, tendered: 2000 }],
  total: 1500.5,
  change: 499.5,
  status: 'pending',
};

/** The drawn texts, one entry a line: right-aligned texts joined to their left neighbour with " | ". */
function lines(c: ReceiptCanvas): string[] {
  const out: string[] = [];
  for (const op of c.ops) {
    if (op.kind === 'text' && op.align === 'right' && out.length && c.ops[c.ops.indexOf(op) - 1]?.kind === 'text') out[out.length - 1] += ` | ${op.text}`;
    else if (op.kind === 'text') out.push(op.text);
    else if (op.kind === 'line') out.push(op.dashed ? '- - -' : '———');
    else if (op.kind === 'qr') out.push(`[QR ${op.size} ${op.link}]`);
    else out.push('[logo]');
  }
  return out.map((l) => l.split(NBSP).join(' '));
}

const textOp = (c: ReceiptCanvas, text: string) => c.ops.find((op): op is Extract<CanvasOp, { kind: 'text' }> => op.kind === 'text' && op.text === text);

describe('sale receipt', () => {
  it('a cash sale with change, a line discount and the receipt QR, in Russian on 80 mm', () => {
    const c = saleReceiptLayout(sale, header, { paperWidth: 80 }, ru, 'https://o.kz/checkview/0b6f', false, env);
    expect(lines(c)).toEqual([
      'Дүкен «Береке»',
      'Түркістан, Тәуке хан 5',
      'Касса 1',
      'БСН 123456789012',
      '- - -',
      'Чек №42 | 05.03.2026 09:07',
      'Кассир: Айгүл',
      '- - -',
      '1. Нан',
      '2 шт × 150 | 300',
      '2. Сүт',
      '1 шт × 1 250,5 | 1 250,5',
      'Скидка | −50',
      '———',
      'ИТОГО | 1 500,5 ₸',
      'Наличные | 1 500,5',
      'Получено | 2 000',
      'Сдача | 499,5',
      '- - -',
      'Спасибо за покупку!',
      '[QR 260 https://o.kz/checkview/0b6f]',
      'Электронный чек',
      '[logo]',
      'Orvanta - Түркістанда жасалған',
    ]);
    expect(c.width).toBe(576);
    expect(textOp(c, 'Дүкен «Береке»')).toMatchObject({ size: 36, bold: true, align: 'center' });
    expect(textOp(c, 'ИТОГО')).toMatchObject({ size: 40, bold: true });
    expect(textOp(c, 'Скидка')).toMatchObject({ size: 24 });
    expect(textOp(c, 'Электронный чек')).toMatchObject({ size: 22, align: 'center' });
  });

  it('on 58 mm the canvas is 384 dots wide, with the smaller sizes and a 220-dot QR code', () => {
    const c = saleReceiptLayout(sale, header, { paperWidth: 58 }, kk, 'https://o.kz/checkview/0b6f', false, env);
    expect(c.width).toBe(384);
    expect(textOp(c, 'Дүкен «Береке»')).toMatchObject({ size: 30 });
    expect(textOp(c, 'Касса 1')).toMatchObject({ size: 20 });
    expect(textOp(c, 'ЖИЫНЫ')).toMatchObject({ size: 32 });
    expect(c.ops.find((op) => op.kind === 'qr')).toMatchObject({ size: 220, x: 82 });
    expect(textOp(c, 'Orvanta - Түркістанда жасалған')).toMatchObject({ size: 20 });
  });

  it.each([
    ['no discounts and no round-off: no subtotal block', {}, []],
    ['a round-off only: subtotal and round-off, no discount lines', { roundOff: 0.4, total: 1500.1 }, ['Товары | 1 500,5', 'Округление | −0,4']],
    [
      'card and manual discounts',
      { discount: 75, manualDiscount: 50, card: { _id: 'k', code: '77', kind: 'discount' as const, percent: 5 }, total: 1375.5 },
      ['Товары | 1 500,5', 'Скидка | −50', 'Скидка по карте 5% | −75'],
    ],
    ['a card discount without a card counts 0 %', { discount: 10, total: 1490.5 }, ['Товары | 1 500,5', 'Скидка по карте 0% | −10']],
  ])('%s', (_name, change, block) => {
    const c = saleReceiptLayout({ ...sale, ...change }, header, { paperWidth: 80 }, ru, null, false, env);
    const all = lines(c);
    const solid = all.indexOf('———');
    expect(
      all.slice(
        solid + 1,
        all.findIndex((l) => l.startsWith('ИТОГО')),
      ),
    ).toEqual(block);
  });

  it.each([
    ['tendered equal to the amount: no tendered and change', [{ method: 'cash' as const, amount: 1500.5, tendered: 1500.5 }], ['Наличные | 1 500,5']],
    ['no tendered (exact cash)', [{ method: 'cash' as const, amount: 1500.5 }], ['Наличные | 1 500,5']],
    [
      'a card payment through a terminal with mask and RRN, and a bonus part',
      [
        {
          method: 'card' as const,
          amount: 1400,
          terminal: { provider: 'kaspi' as const, terminalName: 'Kaspi 1', method: 'card' as const, cardMask: '*1234', txId: '991' },
        },
        { method: 'bonus' as const, amount: 100.5 },
      ],
      ['Карта | 1 400', 'Kaspi 1 · *1234', 'RRN: 991', 'Бонусы | 100,5'],
    ],
    [
      'a QR payment, and a card terminal answer without a mask',
      [
        { method: 'card' as const, amount: 700, terminal: { provider: 'halyk' as const, terminalName: 'Halyk', method: 'qr' as const } },
        { method: 'card' as const, amount: 800.5, terminal: { provider: 'halyk' as const, terminalName: 'Halyk', method: 'card' as const } },
      ],
      ['Карта | 700', 'Halyk · QR', 'Карта | 800,5', 'Halyk · Карта'],
    ],
    [
      'a manual terminal result names its approver',
      [
        {
          method: 'card' as const,
          amount: 1500.5,
          terminal: { provider: 'kaspi' as const, terminalName: 'K', method: 'card' as const, manual: true, approvedByName: 'Ерлан' },
        },
      ],
      ['Карта | 1 500,5', 'Без ответа терминала, подтвердил: Ерлан'],
    ],
    ['debt', [{ method: 'debt' as const, amount: 1500.5 }], ['В долг | 1 500,5']],
  ])('payments: %s', (_name, payments, block) => {
    const c = saleReceiptLayout({ ...sale, payments }, header, { paperWidth: 80 }, ru, null, false, env);
    const all = lines(c);
    const from = all.findIndex((l) => l.startsWith('ИТОГО')) + 1;
    expect(all.slice(from, all.indexOf('- - -', from))).toEqual(block);
  });

  it('terminal lines are 4 dots smaller than the base text', () => {
    const payments = [
      { method: 'card' as const, amount: 1500.5, terminal: { provider: 'kaspi' as const, terminalName: 'K', method: 'qr' as const, txId: '5' } },
    ];
    const c = saleReceiptLayout({ ...sale, payments }, header, { paperWidth: 80 }, ru, null, false, env);
    expect(textOp(c, 'K · QR')).toMatchObject({ size: 22 });
  });

  it('a reprint says it is a copy under the header lines, after a gap of 4 dots', () => {
    const c = saleReceiptLayout(sale, header, { paperWidth: 80 }, ru, null, true, env);
    const all = lines(c);
    expect(all.slice(3, 6)).toEqual(['БСН 123456789012', 'КОПИЯ ЧЕКА', '- - -']);
    const last = textOp(c, 'БСН 123456789012')!;
    expect(textOp(c, 'КОПИЯ ЧЕКА')).toMatchObject({ y: last.y + 31 + 4, size: 26, bold: true, align: 'center' });
  });

  it('customer, seller and accrued bonus', () => {
    const c = saleReceiptLayout(
      { ...sale, customer: { _id: 'u', name: 'Ермек' }, seller: { _id: 's', name: 'Дана' }, bonusAccrued: 15 },
      header,
      { paperWidth: 80 },
      ru,
      null,
      false,
      env,
    );
    const all = lines(c);
    expect(all.slice(6, 9)).toEqual(['Кассир: Айгүл', 'Клиент: Ермек', 'Продавец: Дана']);
    expect(all).toContain('Начислено бонусов | +15');
  });

  it.each([
    ['an empty footer', '', ['Спасибо за покупку!']],
    ['a footer of blank lines', ' \n \n', ['Спасибо за покупку!']],
    ['a footer of two lines', 'Рахмет!\n  Қайта келіңіз  ', ['Рахмет!', 'Қайта келіңіз']],
  ])('%s', (_name, footer, printed) => {
    const c = saleReceiptLayout(sale, { ...header, footer }, { paperWidth: 80 }, ru, null, false, env);
    const all = lines(c);
    const from = all.lastIndexOf('- - -') + 1;
    expect(all.slice(from, from + printed.length + 1)).toEqual([...printed, '[logo]']);
  });

  it('without a link (receipt QR codes off) there is no QR code and no caption', () => {
    const c = saleReceiptLayout(sale, header, { paperWidth: 80 }, ru, null, false, env);
    expect(c.ops.some((op) => op.kind === 'qr')).toBe(false);
    expect(textOp(c, 'Электронный чек')).toBeUndefined();
  });

  it('a long item name wraps, and the amount of a long detail stands on its last line', () => {
    // 16 dots a character: 24 characters to the line on 58 mm paper.
    const wide = { measure: (_font: string, s: string) => [...s].length * 16 };
    const long = { ...sale.lines[0], name: 'Шоколад сүтті жаңғақпен және мейізбен', qty: 1.255, unit: 'кг', price: 123456.78 };
    const c = saleReceiptLayout({ ...sale, lines: [long] }, header, { paperWidth: 58 }, ru, null, false, wide);
    const all = lines(c);
    const i = all.indexOf('1. Шоколад сүтті');
    expect(all.slice(i, i + 4)).toEqual(['1. Шоколад сүтті', 'жаңғақпен және мейізбен', '1,255 кг ×', '123 456,78 | 154 938,26']);
  });
});

describe('refund slip', () => {
  const refund: Refund = {
    uuid: 'r1',
    refundNo: 7,
    createdAt: '2026-03-05T10:30:00.000Z',
    receiptUuid: sale.uuid,
    receiptNo: 42,
    cashierId: 'c1',
    cashierName: 'Айгүл',
    approvedByName: 'Ерлан',
    lines: [{ position: 1, key: 'b', name: 'Сүт', unit: 'шт', price: 1200.5, qty: 1 }],
    method: 'card',
    total: 1200,
    roundOff: 0.5,
    terminal: { provider: 'kaspi', terminalName: 'Kaspi 1', method: 'card', cardMask: '*1234', txId: '77', manual: true },
    status: 'pending',
  };

  it('lays out title, numbers, lines, total, method, terminal and signature; no header lines, footer or QR', () => {
    const c = refundReceiptLayout(refund, header, { paperWidth: 80 }, ru, env);
    expect(lines(c)).toEqual([
      'Дүкен «Береке»',
      'Түркістан, Тәуке хан 5',
      'Касса 1',
      'ЧЕК ВОЗВРАТА',
      '- - -',
      'Возврат №7 | 05.03.2026 15:30',
      'по чеку №42',
      'Кассир: Айгүл',
      'Разрешил: Ерлан',
      '- - -',
      '1. Сүт',
      '1 шт × 1 200,5 | 1 200,5',
      '———',
      'ВОЗВРАЩЕНО | 1 200 ₸',
      'Карта | 1 200',
      'Kaspi 1 · Карта',
      'RRN: 77',
      'Вернул на терминале вручную',
      'Подпись: ____________',
      '[logo]',
      'Orvanta - Түркістанда жасалған',
    ]);
    expect(textOp(c, 'ЧЕК ВОЗВРАТА')).toMatchObject({ size: 28, bold: true });
    expect(textOp(c, 'Подпись: ____________')).toMatchObject({ size: 24 });
  });

  it('a cash refund without approver or terminal', () => {
    const c = refundReceiptLayout({ ...refund, method: 'cash', approvedByName: undefined, terminal: undefined }, header, { paperWidth: 58 }, kk, env);
    const all = lines(c);
    expect(all).not.toContain('Рұқсат берген: Ерлан');
    expect(all.slice(all.indexOf('———') + 1, all.indexOf('Қолы: ____________'))).toEqual(['ҚАЙТАРЫЛДЫ | 1 200 ₸', 'Қолма-қол | 1 200']);
  });
});

describe('shift report', () => {
  const report: ShiftReport = {
    cashierName: 'Айгүл',
    from: '2026-03-05T03:00:00.000Z',
    to: '2026-03-05T15:00:00.000Z',
    receipts: 31,
    total: 250000,
    cash: 150000,
    card: 100000,
    debt: 0,
    refunds: 0,
    refundsTotal: 0,
    drawer: null,
  };

  it('without a drawer session there is no drawer block; no debt and no refunds lines when zero', () => {
    const c = shiftReportLayout(report, header, { paperWidth: 80 }, ru, env);
    expect(lines(c)).toEqual([
      'Дүкен «Береке»',
      'Касса 1',
      'ОТЧЁТ СМЕНЫ',
      '- - -',
      'Кассир: Айгүл',
      'Начало | 05.03.2026 08:00',
      'Конец | 05.03.2026 20:00',
      '- - -',
      'Чеков | 31',
      'Наличные | 150 000',
      'Карта | 100 000',
      '———',
      'ИТОГО | 250 000 ₸',
      'Подпись: ____________',
      '[logo]',
      'Orvanta - Түркістанда жасалған',
    ]);
  });

  it('debt, refunds, the drawer and the hand-over', () => {
    const c = shiftReportLayout(
      { ...report, debt: 5000, refunds: 2, refundsTotal: 3500, drawer: 0, handOver: { amount: 120000, left: 30000 } },
      header,
      { paperWidth: 80 },
      ru,
      env,
    );
    const all = lines(c);
    expect(all.slice(8, 13)).toEqual(['Чеков | 31', 'Наличные | 150 000', 'Карта | 100 000', 'В долг | 5 000', 'Возвраты (2) | −3 500']);
    expect(all.slice(all.indexOf('ИТОГО | 250 000 ₸') + 1, all.indexOf('Подпись: ____________'))).toEqual([
      '- - -',
      'Должно быть в ящике | 0 ₸',
      'Сдать (инкассация) | 120 000 ₸',
      'Остаётся в ящике (размен) | 30 000 ₸',
    ]);
    expect(textOp(c, 'Должно быть в ящике')).toMatchObject({ bold: true });
    expect(textOp(c, 'Остаётся в ящике (размен)')).toMatchObject({ bold: false });
  });
});

describe('test page', () => {
  it('shows the letters, the paper and the product link', () => {
    const c = testPageLayout({ paperWidth: 58 }, kk, DEFAULT_BRANDING, 'https://orvanta.example/zoziz', env);
    expect(lines(c)).toEqual([
      'Orvanta Касса',
      'Сынақ басып шығару',
      '- - -',
      'Әә Іі Ңң Ғғ Үү Ұұ Ққ Өө Һһ',
      'АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ',
      'абвгдеёжзийклмнопрстуфхцчшщъыьэюя',
      '№ 1234567890 ₸',
      '- - -',
      'Таспа | 58 mm / 384 px',
      '[QR 200 https://orvanta.example/zoziz]',
      '[logo]',
      'Orvanta - Түркістанда жасалған',
    ]);
  });

  it('without a product link there is no QR code', () => {
    const c = testPageLayout({ paperWidth: 80 }, ru, { ...DEFAULT_BRANDING, receipts: false }, '', env);
    expect(lines(c).slice(-1)).toEqual(['Лента | 80 mm / 576 px']);
  });
});

it('receipt dates are local day.month.year hour:minute', () => {
  expect(receiptDate('2026-12-31T18:59:00.000Z')).toBe('31.12.2026 23:59');
  expect(receiptDate('2027-01-01T19:05:00.000Z')).toBe('02.01.2027 00:05');
});
