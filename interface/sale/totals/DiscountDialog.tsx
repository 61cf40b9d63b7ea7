// The discount dialog: a line's or the whole receipt's request, in percent, tenge or tenge per
// unit, checked against the limits the discount engine allows.
import { useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { Numpad } from '../../foundation/input/Numpad';
import { Modal } from '../../foundation/ui/Modal';
import { formatMoney, formatQty } from '../../foundation/values/formatting';
import { lineSum } from '../../foundation/values/rounding';
import type { DiscountSpec, SaleLine } from '../../domain/saleRecords';
import type { DiscountLine } from './discounts';
import {
  checkDiscount,
  discountFigures,
  initialRequest,
  limitText,
  previewToPay,
  type DiscountContext,
  type DiscountMode,
  type DiscountTarget,
} from './discountDialogModel';
import { activeSpec } from './discounts';
import './totals.css';

export interface DiscountDialogProps {
  lines: readonly SaleLine[];
  lineKey: string | null;
  initialTarget: DiscountTarget;
  receiptDisc: DiscountSpec | null;
  maxPct(line: DiscountLine): number;
  onApply(target: DiscountTarget, lineKey: string | null, request: DiscountSpec | null): void;
  onClose(): void;
}

const on = (chosen: boolean) => (chosen ? 'on' : undefined);

export function DiscountDialog(props: DiscountDialogProps) {
  const t = useTranslator();
  const line = props.lines.find((l) => l.key === props.lineKey) ?? null;
  const ctx: DiscountContext = { lines: props.lines, line, receiptDisc: props.receiptDisc, maxPctOf: props.maxPct };
  const [target, setTarget] = useState<DiscountTarget>(line ? props.initialTarget : 'receipt');
  const [entry, setEntry] = useState(() => ({ ...initialRequest(ctx, line ? props.initialTarget : 'receipt'), fresh: true }));
  const [error, setError] = useState('');

  const switchTarget = (next: DiscountTarget) => {
    setTarget(next);
    const start = initialRequest(ctx, next);
    // The receipt has no per-unit mode: without a request of its own it goes on in tenge.
    const fromUnit = next === 'receipt' && entry.mode === 'unit' && !activeSpec(props.receiptDisc);
    setEntry({ ...start, ...(fromUnit ? { mode: 'sum' as const } : {}), fresh: true });
    setError('');
  };
  const setMode = (mode: DiscountMode) => setEntry({ ...entry, mode, fresh: true });
  const v = Number(entry.text.replace(',', '.')) || 0;
  const f = discountFigures(ctx, target, entry.mode, v);
  const existing = activeSpec(target === 'line' ? line?.disc : props.receiptDisc);
  const unit = line?.unit ?? '';

  const apply = () => {
    const verdict = checkDiscount(t, ctx, target, entry.mode, entry.text);
    if (!verdict.ok) return setError(verdict.error);
    props.onApply(target, line?.key ?? null, verdict.request);
  };
  const gross = props.lines.reduce((s, l) => s + lineSum(l), 0);

  return (
    <Modal title={t('discTitle')} onClose={props.onClose} width={560} className="discount-dialog">
      <div class="discount-dialog__head">
        {target === 'line' && line ? `${line.name} · ${formatMoney(lineSum(line))}` : `${t('positions', { n: props.lines.length })} · ${formatMoney(gross)}`}
      </div>
      <div class="seg discount-dialog__tabs">
        <button type="button" class={on(target === 'line')} disabled={!line} aria-pressed={target === 'line'} onClick={() => switchTarget('line')}>
          {t('discLine')}
        </button>
        <button type="button" class={on(target === 'receipt')} aria-pressed={target === 'receipt'} onClick={() => switchTarget('receipt')}>
          {t('discReceipt')}
        </button>
      </div>
      <div class="seg discount-dialog__modes">
        <button type="button" class={on(entry.mode === 'pct')} aria-pressed={entry.mode === 'pct'} onClick={() => setMode('pct')}>
          %
        </button>
        <button type="button" class={on(entry.mode === 'sum')} aria-pressed={entry.mode === 'sum'} onClick={() => setMode('sum')}>
          ₸
        </button>
        {target === 'line' && (
          <button
            type="button"
            class={on(entry.mode === 'unit')}
            aria-pressed={entry.mode === 'unit'}
            title={t('discUnitHint', { unit })}
            onClick={() => setMode('unit')}
          >
            {t('discUnitMode', { unit })}
          </button>
        )}
      </div>
      <div class={entry.fresh ? 'number-display fresh discount-dialog__value' : 'number-display discount-dialog__value'}>
        {entry.text.replace('.', ',') || '0'}
        <span class="number-display-suffix">{entry.mode === 'pct' ? '%' : '₸'}</span>
      </div>
      <div class="discount-dialog__limit">{limitText(t, target, entry.mode, f, unit)}</div>
      {v > 0 && (
        <div class="discount-dialog__preview">
          {t('discAmount')} −{formatMoney(Math.min(f.requested, f.limit))}
          {entry.mode === 'unit' && line && ` (${t('discUnitCalc', { each: formatMoney(v), qty: formatQty(line.qty) })})`}
          {' · '}
          {t('toPay')} {formatMoney(previewToPay(ctx, target, { mode: entry.mode, value: v }))}
        </div>
      )}
      {error && (
        <div class="discount-dialog__error" role="alert">
          {error}
        </div>
      )}
      <Numpad
        value={entry.text}
        replace={entry.fresh}
        onChange={(text) => {
          setEntry({ ...entry, text, fresh: false });
          setError('');
        }}
        onOk={apply}
        okLabel={t('discApply')}
      />
      {existing && (
        <button type="button" class="btn danger discount-dialog__remove" onClick={() => props.onApply(target, line?.key ?? null, null)}>
          {t('discRemove')}
        </button>
      )}
    </Modal>
  );
}
