// Local calendar days for the day picker: day texts, month grids and the reachable range.

/** A local date written yyyy-mm-dd. */
export function dayText(d: Date): string {
  const y = String(d.getFullYear()).padStart(4, '0');
  const m = String(d.getMonth() + 1).padStart(2, '0');
  const day = String(d.getDate()).padStart(2, '0');
  return `${y}-${m}-${day}`;
}

/** dd.mm.yyyy */
export function dottedDay(d: Date): string {
  const [y, m, day] = dayText(d).split('-');
  return `${day}.${m}.${y}`;
}

/** Local midnight of the day. */
export function startOfDay(d: Date): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate());
}

export function addDays(d: Date, n: number): Date {
  return new Date(d.getFullYear(), d.getMonth(), d.getDate() + n);
}

export function compareDays(a: Date, b: Date): number {
  return startOfDay(a).getTime() - startOfDay(b).getTime();
}

export interface MonthRef {
  year: number;
  month: number; // 0..11
}

export function monthOf(d: Date): MonthRef {
  return { year: d.getFullYear(), month: d.getMonth() };
}

export function shiftMonth(m: MonthRef, by: number): MonthRef {
  const d = new Date(m.year, m.month + by, 1);
  return { year: d.getFullYear(), month: d.getMonth() };
}

/** Cells of a Monday-first grid: null for the empty cells before the 1st, then each day. */
export function monthGrid(m: MonthRef): (Date | null)[] {
  const first = new Date(m.year, m.month, 1);
  const lead = (first.getDay() + 6) % 7;
  const days = new Date(m.year, m.month + 1, 0).getDate();
  const cells: (Date | null)[] = Array.from({ length: lead }, () => null);
  for (let i = 1; i <= days; i++) cells.push(new Date(m.year, m.month, i));
  return cells;
}

/** The previous month is reachable when its last day is not before minDate. */
export function canShowPrevMonth(shown: MonthRef, minDate: Date): boolean {
  const lastOfPrev = new Date(shown.year, shown.month, 0);
  return compareDays(lastOfPrev, minDate) >= 0;
}

/** The next month is reachable when its first day is not after today. */
export function canShowNextMonth(shown: MonthRef, today: Date): boolean {
  const firstOfNext = new Date(shown.year, shown.month + 1, 1);
  return compareDays(firstOfNext, today) <= 0;
}

export function isSelectableDay(d: Date, minDate: Date, today: Date): boolean {
  return compareDays(d, minDate) >= 0 && compareDays(d, today) <= 0;
}

export const MONTH_NAMES: Readonly<Record<'kk' | 'ru', readonly string[]>> = {
  kk: ['Қаңтар', 'Ақпан', 'Наурыз', 'Сәуір', 'Мамыр', 'Маусым', 'Шілде', 'Тамыз', 'Қыркүйек', 'Қазан', 'Қараша', 'Желтоқсан'],
  ru: ['Январь', 'Февраль', 'Март', 'Апрель', 'Май', 'Июнь', 'Июль', 'Август', 'Сентябрь', 'Октябрь', 'Ноябрь', 'Декабрь'],
};

export const WEEKDAYS: Readonly<Record<'kk' | 'ru', readonly string[]>> = {
  kk: ['Дс', 'Сс', 'Ср', 'Бс', 'Жм', 'Сн', 'Жс'],
  ru: ['Пн', 'Вт', 'Ср', 'Чт', 'Пт', 'Сб', 'Вс'],
};
