import { describe, expect, it } from 'vitest';
import { makeTranslator } from '../../foundation/i18n';
import type { SaleLine } from '../../domain/saleRecords';
import { checkDiscount, discountFigures, initialRequest, limitText, previewToPay, type DiscountContext } from './discountDialogModel';

const t = makeTranslator('ru');
const nb = (s: string) => s.replace(/\u00a0/g, ' ');
const line = (key: string, price: number, qty: number, over: Partial<SaleLine> = {}): SaleLine => ({
  key,
  name: key,
  unit: 'кг',
  price,
  qty,
  addedAt: 0,
  ...over,
});
const ctxOf = (max: Record<string, number>, lines: SaleLine[], current: string | null = lines[0]?.key ?? null): DiscountContext => ({
  lines,
  line: lines.find((l) => l.key === current) ?? null,
  receiptDisc: null,
  maxPctOf: (l) => max[l.key] ?? 0,
});

describe('the discount dialog', () => {
  const lines = [line('a', 1000, 2), line('b', 500, 1, { disc: { mode: 'pct', value: 10 } })];
  const ctx = ctxOf({ a: 10, b: 20 }, lines);

  it.each<[string, 'line' | 'receipt', 'pct' | 'sum' | 'unit', string]>([
    ['a line in percent', 'line', 'pct', 'Максимум 10% · 200 ₸'],
    ['a line per unit', 'line', 'unit', 'Максимум 10% · 100 ₸ за 1 кг'],
    ['the receipt', 'receipt', 'sum', 'На весь чек — до 250 ₸'],
  ])('limit line for %s', (_n, target, mode, text) => {
    expect(nb(limitText(t, target, mode, discountFigures(ctx, target, mode, 1), 'кг'))).toBe(text);
  });

  it('without any maximum the limits are closed and any value is over them', () => {
    const closed = ctxOf({}, lines);
    expect(limitText(t, 'line', 'pct', discountFigures(closed, 'line', 'pct', 1), 'кг')).toBe(t('discNotAllowed'));
    expect(limitText(t, 'receipt', 'sum', discountFigures(closed, 'receipt', 'sum', 1), '')).toBe(t('discNoRoom'));
    expect(checkDiscount(t, closed, 'line', 'sum', '1')).toEqual({ ok: false, error: nb(t('discOverMax', { max: '0 ₸' })) });
  });

  it.each<[string, 'line' | 'receipt', 'pct' | 'sum' | 'unit', string, object]>([
    ['empty removes', 'line', 'pct', '', { ok: true, request: null }],
    ['zero removes', 'receipt', 'sum', '0', { ok: true, request: null }],
    ['over 100 %', 'line', 'pct', '101', { ok: false, error: 'Не больше 100%' }],
    ['percent over the cap', 'line', 'pct', '15', { ok: false, error: 'Не больше 10% · 200 ₸' }],
    ['per unit over the cap', 'line', 'unit', '100.5', { ok: false, error: 'Не больше Максимум 10% · 100 ₸ за 1 кг' }],
    ['receipt sum over the room', 'receipt', 'sum', '251', { ok: false, error: 'Не больше 250 ₸' }],
    ['within the cap, rounded', 'line', 'unit', '99,999', { ok: true, request: { mode: 'unit', value: 100 } }],
    ['exactly the room', 'receipt', 'sum', '250', { ok: true, request: { mode: 'sum', value: 250 } }],
  ])('OK: %s', (_n, target, mode, text, verdict) => {
    const got = checkDiscount(t, ctx, target, mode, text);
    expect(got.ok ? got : { ...got, error: nb(got.error) }).toEqual(verdict);
  });

  it('previews what is left to pay with the edited request', () => {
    expect(previewToPay(ctx, 'receipt', { mode: 'sum', value: 100 })).toBe(2350);
    expect(previewToPay(ctx, 'line', { mode: 'pct', value: 2 })).toBe(2410);
  });

  it('opens on the target request, a per-unit one becoming tenge for the receipt', () => {
    expect(initialRequest(ctxOf({}, lines, 'b'), 'line')).toEqual({ mode: 'pct', text: '10' });
    expect(initialRequest({ ...ctx, receiptDisc: { mode: 'unit', value: 3 } }, 'receipt')).toEqual({ mode: 'sum', text: '3' });
    expect(initialRequest(ctx, 'line')).toEqual({ mode: 'pct', text: '' });
  });
});
