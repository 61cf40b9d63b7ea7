// One cart row: position, name and its second line, quantity with its steps, price, the sum
// after the line's discount, and delete. It only renders and reports the pressed action.
import { useTranslator } from '../../foundation/i18n';
import { formatMoney, formatQty } from '../../foundation/values/formatting';
import { lineSum, round2 } from '../../foundation/values/rounding';
import type { SaleLine } from '../../domain/saleRecords';

export type LineActionName = 'select' | 'minus' | 'plus' | 'qty' | 'price' | 'discount' | 'delete';

export interface CartLineRowProps {
  line: SaleLine;
  no: number;
  isLast: boolean;
  canDelete: boolean;
  disc: number;
  onAction(action: LineActionName, line: SaleLine): void;
}

export function CartLineRow({ line, no, isLast, canDelete, disc, onAction }: CartLineRowProps) {
  const t = useTranslator();
  const act = (a: LineActionName) => (e: MouseEvent) => {
    e.stopPropagation();
    onAction(a, line);
  };
  const sub = line.itemId ? line.unit : line.barcode ? `${t('universal')} · ${line.barcode}` : t('universal');
  const priceClass = ['cart-row__price', line.priceManual ? 'is-manual' : '', line.price <= 0 ? 'is-zero' : ''].filter(Boolean).join(' ');
  return (
    <div class={isLast ? 'cart-row is-last' : 'cart-row'} data-key={line.key} data-item={line.itemId ?? ''} onClick={() => onAction('select', line)}>
      <span class="cart-row__no">{no}</span>
      <span class="cart-row__name">
        <span class="cart-row__title">{line.name}</span>
        <small class="cart-row__sub">{sub}</small>
      </span>
      <button type="button" class="cart-row__minus" disabled={line.qty <= 1} aria-label={t('qtyMinus', { name: line.name })} onClick={act('minus')}>
        −
      </button>
      <button type="button" class="cart-row__qty" data-qty={line.qty} aria-label={t('qtyTitle', { name: line.name })} onClick={act('qty')}>
        {formatQty(line.qty)}
      </button>
      <button type="button" class="cart-row__plus" aria-label={t('qtyPlus', { name: line.name })} onClick={act('plus')}>
        +
      </button>
      <button
        type="button"
        class={priceClass}
        title={line.priceManual ? t('manualPrice') : undefined}
        aria-label={t('priceTitle', { name: line.name })}
        onClick={act('price')}
      >
        {formatMoney(line.price)}
      </button>
      <button type="button" class="cart-row__sum" aria-label={t('discFor', { name: line.name })} onClick={act('discount')}>
        {formatMoney(round2(lineSum(line) - disc))}
        {disc > 0 && <small class="cart-row__disc">−{formatMoney(disc)}</small>}
      </button>
      <button type="button" class="cart-row__delete" data-action="delete" title={t(canDelete ? 'delete' : 'deleteNeedsAdmin')} onClick={act('delete')}>
        ✕
      </button>
    </div>
  );
}
