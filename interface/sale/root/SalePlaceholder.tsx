// Stands where the sale screen goes: who is logged in, and the way out.
import { useTranslator } from '../../foundation/i18n';
import type { SaleScreenProps } from './posSession';

export function SalePlaceholder({ session, onLogout }: SaleScreenProps) {
  const t = useTranslator();
  return (
    <div class="sale-placeholder">
      <div class="sale-placeholder__shop">{session.boot.shop?.name}</div>
      <div class="sale-placeholder__cashier" data-cashier={session.cashier.id}>
        {t('cashierLabel', { name: String(session.cashier.name) })}
      </div>
      <button type="button" class="btn" data-action="logout" onClick={onLogout}>
        {t('exit')}
      </button>
    </div>
  );
}
