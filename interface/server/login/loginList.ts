import type { CashierRecord } from '../api/records';
// The order of the cashier buttons on the log-in screen and the captions of their last log-in.

export interface LoginSections {
  /** Two sections with 7 or more cashiers and someone who signed in here before; else one grid. */
  recent: CashierRecord[] | null;
  others: CashierRecord[];
}

const byName = (a: CashierRecord, b: CashierRecord) => String(a.name).localeCompare(String(b.name), 'ru');

export function orderCashiers(cashiers: readonly CashierRecord[], lastLogins: Readonly<Record<string, string>>): CashierRecord[] {
  const seen = cashiers.filter((c) => lastLogins[c.id]);
  const never = cashiers.filter((c) => !lastLogins[c.id]);
  seen.sort((a, b) => (lastLogins[a.id] < lastLogins[b.id] ? 1 : lastLogins[a.id] > lastLogins[b.id] ? -1 : byName(a, b)));
  return [...seen, ...never.sort(byName)];
}

export function loginSections(cashiers: readonly CashierRecord[], lastLogins: Readonly<Record<string, string>>): LoginSections {
  const ordered = orderCashiers(cashiers, lastLogins);
  if (ordered.length >= 7 && ordered.some((c) => lastLogins[c.id])) {
    const recent = ordered.slice(0, 4);
    return { recent, others: ordered.slice(4).sort(byName) };
  }
  return { recent: null, others: ordered };
}

export function cashierInitials(name: string): string {
  return name
    .split(/\s+/)
    .filter(Boolean)
    .slice(0, 2)
    .map((w) => w[0]!.toUpperCase())
    .join('');
}

export type LastLoginCaption = { kind: 'today'; time: string } | { kind: 'yesterday' } | { kind: 'date'; date: string } | null;

const two = (n: number) => String(n).padStart(2, '0');

/** Days are counted by calendar date in local time. */
export function lastLoginCaption(iso: string | undefined, now: Date): LastLoginCaption {
  if (!iso) return null;
  const at = new Date(iso);
  if (Number.isNaN(at.getTime())) return null;
  const day = (d: Date) => new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
  const diff = Math.round((day(now) - day(at)) / 86_400_000);
  if (diff === 0) return { kind: 'today', time: `${two(at.getHours())}:${two(at.getMinutes())}` };
  if (diff === 1) return { kind: 'yesterday' };
  return { kind: 'date', date: `${two(at.getDate())}.${two(at.getMonth() + 1)}` };
}

/** PIN entry: digits only, at most 6. */
export function cleanPin(text: string): string {
  return text.replace(/\D/g, '').slice(0, 6);
}
