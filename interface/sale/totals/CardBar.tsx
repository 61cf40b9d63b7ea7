// The applied loyalty card and the seller named by an employee card, above the actions.
import { useTranslator } from '../../foundation/i18n';
import { formatMoney } from '../../foundation/values/formatting';
import type { ClientRef, LoyaltyCard } from '../../domain/saleRecords';

export interface CardBarProps {
  card: LoyaltyCard | null;
  seller: ClientRef | null;
  cardDiscount: number;
  beforeBonus: number;
  cartEmpty: boolean;
  useBonus: boolean;
  onUseBonus(on: boolean): void;
  onRemoveCard(): void;
  onRemoveSeller(): void;
}

export function CardBar(p: CardBarProps) {
  const t = useTranslator();
  if (!p.card && !p.seller) return null;
  const balance = Number(p.card?.balance) || 0;
  return (
    <div class="card-bar">
      {p.card && (
        <div class="card-bar__card" data-card={p.card._id}>
          <span>{t(p.card.kind === 'cashback' ? 'cardCashback' : 'cardDiscount', { p: p.card.percent ?? 0 })}</span>
          {p.card.holder && <span> · {p.card.holder}</span>}
          {p.cardDiscount > 0 && <b> −{formatMoney(p.cardDiscount)}</b>}
          {p.card.kind === 'cashback' && <span> · {t('bonusBalance', { sum: formatMoney(balance) })}</span>}
          {p.card.kind === 'cashback' && balance > 0 && !p.cartEmpty && (
            <label class="card-bar__bonus">
              <input type="checkbox" checked={p.useBonus} onChange={(e) => p.onUseBonus((e.target as HTMLInputElement).checked)} />
              {t('useBonus', { sum: formatMoney(Math.min(balance, p.beforeBonus)) })}
            </label>
          )}
          <button type="button" aria-label={t('cardRemove')} title={t('cardRemove')} onClick={p.onRemoveCard}>
            ✕
          </button>
        </div>
      )}
      {p.seller && (
        <div class="card-bar__seller">
          <span>{t('sellerSet', { name: p.seller.name })}</span>
          <button type="button" aria-label={t('close')} onClick={p.onRemoveSeller}>
            ✕
          </button>
        </div>
      )}
    </div>
  );
}
