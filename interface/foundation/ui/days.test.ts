import { describe, expect, it } from 'vitest';
import { canShowNextMonth, canShowPrevMonth, dayText, dottedDay, isSelectableDay, monthGrid } from './days';

const d = (y: number, m: number, day: number) => new Date(y, m - 1, day);

describe('day texts', () => {
  it.each([
    { date: d(2024, 3, 7), text: '2024-03-07', dotted: '07.03.2024' },
    { date: d(2024, 12, 31), text: '2024-12-31', dotted: '31.12.2024' },
    { date: new Date(2024, 0, 5, 23, 59), text: '2024-01-05', dotted: '05.01.2024' },
  ])('$text', ({ date, text, dotted }) => {
    expect(dayText(date)).toBe(text);
    expect(dottedDay(date)).toBe(dotted);
  });
});

describe('monthGrid', () => {
  it.each([
    { name: 'March 2024 starts on a Friday', y: 2024, m: 2, lead: 4, days: 31 },
    { name: 'April 2024 starts on a Monday', y: 2024, m: 3, lead: 0, days: 30 },
    { name: 'September 2024 starts on a Sunday', y: 2024, m: 8, lead: 6, days: 30 },
    { name: 'leap February', y: 2024, m: 1, lead: 3, days: 29 },
  ])('$name', ({ y, m, lead, days }) => {
    const cells = monthGrid({ year: y, month: m });
    expect(cells.findIndex((c) => c !== null)).toBe(lead);
    expect(cells.length - lead).toBe(days);
    expect(cells[lead]!.getDate()).toBe(1);
  });
});

describe('reachable range', () => {
  const today = d(2024, 3, 20);
  const minDate = d(2024, 2, 19); // 30 days before
  it.each([
    { name: 'previous month with days on or after minDate', shown: { year: 2024, month: 2 }, prev: true, next: false },
    { name: 'month of minDate: nothing before it', shown: { year: 2024, month: 1 }, prev: false, next: true },
  ])('$name', ({ shown, prev, next }) => {
    expect(canShowPrevMonth(shown, minDate)).toBe(prev);
    expect(canShowNextMonth(shown, today)).toBe(next);
  });

  it('previous month reachable when its last day is minDate itself', () => {
    expect(canShowPrevMonth({ year: 2024, month: 2 }, d(2024, 2, 29))).toBe(true);
    expect(canShowPrevMonth({ year: 2024, month: 2 }, d(2024, 3, 1))).toBe(false);
  });

  it.each([
    { day: d(2024, 2, 18), ok: false },
    { day: d(2024, 2, 19), ok: true },
    { day: new Date(2024, 2, 20, 23, 0), ok: true },
    { day: d(2024, 3, 21), ok: false },
  ])('$day selectable: $ok', ({ day, ok }) => expect(isSelectableDay(day, minDate, today)).toBe(ok));
});
