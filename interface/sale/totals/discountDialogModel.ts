// The discount dialog's arithmetic: the base and limit of the target (a line or the whole
// receipt), the requested amount of the typed value, the limit line, the preview and the check
// made on OK. The dialog component only renders these.
import type { Translate } from '../../foundation/i18n';
import { formatMoney } from '../../foundation/values/formatting';
import { lineSum, round2 } from '../../foundation/values/rounding';
import type { DiscountSpec, SaleLine } from '../../domain/saleRecords';
import { activeSpec, allocateDiscounts, lineDiscountCap, lineOwnDiscount, receiptDiscountRoom, type DiscountLine } from './discounts';

export type DiscountTarget = 'line' | 'receipt';
export type DiscountMode = DiscountSpec['mode'];

export interface DiscountContext {
  lines: readonly SaleLine[];
  line: SaleLine | null;
  receiptDisc: DiscountSpec | null;
  maxPctOf(line: DiscountLine): number;
}

export const percentText = (x: number): string => `${Math.round(x * 100) / 100}%`;

export interface DiscountFigures {
  maxPct: number;
  base: number;
  limit: number;
  requested: number;
  unitLimit: number;
}

export function discountFigures(ctx: DiscountContext, target: DiscountTarget, mode: DiscountMode, v: number): DiscountFigures {
  const line = target === 'line' ? ctx.line : null;
  const maxPct = line ? ctx.maxPctOf(line) : 0;
  let base: number;
  let limit: number;
  if (line) {
    base = lineSum(line);
    limit = lineDiscountCap(line, maxPct);
  } else {
    base = round2(ctx.lines.reduce((s, l) => s + lineSum(l) - lineOwnDiscount(l, ctx.maxPctOf(l)), 0));
    limit = receiptDiscountRoom(ctx.lines, ctx.maxPctOf);
  }
  const qty = line?.qty ?? 1;
  const requested = mode === 'pct' ? round2((base * v) / 100) : mode === 'unit' ? round2(v * qty) : round2(v);
  const unitLimit = qty > 0 ? Math.floor((limit / qty) * 100) / 100 : 0;
  return { maxPct, base, limit, requested, unitLimit };
}

/** The limit line under the value. */
export function limitText(t: Translate, target: DiscountTarget, mode: DiscountMode, f: DiscountFigures, unit: string): string {
  if (f.limit <= 0) return t(target === 'line' ? 'discNotAllowed' : 'discNoRoom');
  if (target === 'receipt') return t('discMaxReceipt', { sum: formatMoney(f.limit) });
  if (mode === 'unit') return t('discMaxUnit', { p: percentText(f.maxPct), sum: formatMoney(f.unitLimit), unit });
  return t('discMaxLine', { p: percentText(f.maxPct), sum: formatMoney(f.limit) });
}

/** What the customer pays with the edited request in place. */
export function previewToPay(ctx: DiscountContext, target: DiscountTarget, request: DiscountSpec): number {
  const key = ctx.line?.key;
  const lines = target === 'line' && key ? ctx.lines.map((l) => (l.key === key ? { ...l, disc: request } : l)) : ctx.lines;
  const receipt = target === 'receipt' ? request : ctx.receiptDisc;
  const gross = round2(lines.reduce((s, l) => s + lineSum(l), 0));
  return round2(gross - allocateDiscounts(lines, ctx.maxPctOf, receipt).total);
}

export type DiscountVerdict = { ok: true; request: DiscountSpec | null } | { ok: false; error: string };

/** OK pressed: an empty or non-positive value removes the request; else it is checked against the limit. */
export function checkDiscount(t: Translate, ctx: DiscountContext, target: DiscountTarget, mode: DiscountMode, text: string): DiscountVerdict {
  const v = Number(text.replace(',', '.'));
  if (text.trim() === '' || !Number.isFinite(v) || v <= 0) return { ok: true, request: null };
  if (mode === 'pct' && v > 100) return { ok: false, error: t('discTooBig') };
  const f = discountFigures(ctx, target, mode, v);
  if (f.requested > f.limit + 0.004) {
    const unit = ctx.line?.unit ?? '';
    const max =
      mode === 'unit'
        ? t('discMaxUnit', { p: percentText(f.maxPct), sum: formatMoney(f.unitLimit), unit })
        : target === 'line' && mode === 'pct'
          ? `${percentText(f.maxPct)} · ${formatMoney(f.limit)}`
          : formatMoney(f.limit);
    return { ok: false, error: t('discOverMax', { max }) };
  }
  return { ok: true, request: { mode, value: round2(v) } };
}

/** The request the dialog starts with for a target, else "%" and an empty value. */
export function initialRequest(ctx: DiscountContext, target: DiscountTarget): { mode: DiscountMode; text: string } {
  const request = activeSpec(target === 'line' ? ctx.line?.disc : ctx.receiptDisc);
  if (!request) return { mode: 'pct', text: '' };
  const mode = target === 'receipt' && request.mode === 'unit' ? 'sum' : request.mode;
  return { mode, text: String(request.value) };
}
