// Texts of money, quantities and times. Both interface languages write numbers the Russian way.
import { round2 } from './rounding';

const moneyFormat = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 2 });
const qtyFormat = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 3 });
const countFormat = new Intl.NumberFormat('ru-RU', { maximumFractionDigits: 0 });
const dateTimeFormat = new Intl.DateTimeFormat('ru-RU', {
  day: '2-digit',
  month: '2-digit',
  year: 'numeric',
  hour: '2-digit',
  minute: '2-digit',
});

/** Money without the sign: "2 345,5" (groups separated by a no-break space). */
export function formatMoneyPlain(amount: number): string {
  return moneyFormat.format(round2(amount));
}

/** Money with the tenge sign: "2 345,5 ₸". */
export function formatMoney(amount: number): string {
  return `${formatMoneyPlain(amount)} ₸`;
}

/** A count of things: "13 674". */
export function formatCount(n: number): string {
  return countFormat.format(n);
}

/** Quantity with at most three decimals; the formatter's own rounding applies. */
export function formatQty(qty: number): string {
  return qtyFormat.format(qty);
}

/** "05.01.2026, 09:04" in the register's local time. A text that is no time comes back as it is. */
export function formatDateTime(iso: string): string {
  const date = new Date(iso);
  if (Number.isNaN(date.getTime())) return iso;
  return dateTimeFormat.format(date);
}
