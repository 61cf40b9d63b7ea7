// One day between minDate and today, with a month calendar under the current-day button.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useLanguage, useTranslator } from '../i18n';
import {
  MONTH_NAMES,
  WEEKDAYS,
  addDays,
  canShowNextMonth,
  canShowPrevMonth,
  compareDays,
  dayText,
  dottedDay,
  isSelectableDay,
  monthGrid,
  monthOf,
  shiftMonth,
  startOfDay,
} from './days';
import type { MonthRef } from './days';
import { IconCalendar, IconChevronLeft, IconChevronRight } from './icons';

export interface DayPickerProps {
  value: Date;
  onChange: (day: Date) => void;
  marked: ReadonlySet<string>;
  alert?: ReadonlySet<string>;
  minDate: Date;
}

export function DayPicker({ value, onChange, marked, alert, minDate }: DayPickerProps) {
  const t = useTranslator();
  const { lang } = useLanguage();
  const names = lang === 'ru' ? 'ru' : 'kk';
  const today = startOfDay(new Date());
  const isToday = compareDays(value, today) === 0;
  const [shown, setShown] = useState<MonthRef | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);

  // A press anywhere outside the picker closes the calendar.
  const open = shown !== null;
  useEffect(() => {
    if (!open) return;
    const onDown = (e: PointerEvent) => {
      if (rootRef.current && !rootRef.current.contains(e.target as Node)) setShown(null);
    };
    document.addEventListener('pointerdown', onDown);
    return () => document.removeEventListener('pointerdown', onDown);
  }, [open]);

  const pick = (d: Date) => {
    setShown(null);
    onChange(d);
  };

  return (
    <div class="day-picker" ref={rootRef}>
      <div class="day-picker-row">
        <button
          type="button"
          class="btn icon"
          aria-label={t('prevDay')}
          title={t('prevDay')}
          disabled={compareDays(value, minDate) <= 0}
          onClick={() => pick(addDays(value, -1))}
        >
          <IconChevronLeft />
        </button>
        <button type="button" class="btn day-picker-current" aria-expanded={shown !== null} onClick={() => setShown(shown ? null : monthOf(value))}>
          <IconCalendar />
          <span>
            {isToday ? `${t('today')}, ` : ''}
            {dottedDay(value)}
          </span>
        </button>
        <button
          type="button"
          class="btn icon"
          aria-label={t('nextDay')}
          title={t('nextDay')}
          disabled={compareDays(value, today) >= 0}
          onClick={() => pick(addDays(value, 1))}
        >
          <IconChevronRight />
        </button>
        {!isToday && (
          <button type="button" class="btn" onClick={() => pick(today)}>
            {t('today')}
          </button>
        )}
      </div>
      {shown && (
        <div class="day-picker-calendar">
          <div class="day-picker-head">
            <button type="button" class="btn icon ghost" disabled={!canShowPrevMonth(shown, minDate)} onClick={() => setShown(shiftMonth(shown, -1))}>
              <IconChevronLeft />
            </button>
            <span class="day-picker-month">
              {MONTH_NAMES[names][shown.month]} {shown.year}
            </span>
            <button type="button" class="btn icon ghost" disabled={!canShowNextMonth(shown, today)} onClick={() => setShown(shiftMonth(shown, 1))}>
              <IconChevronRight />
            </button>
          </div>
          <div class="day-picker-grid">
            {WEEKDAYS[names].map((w) => (
              <span key={w} class="day-picker-weekday">
                {w}
              </span>
            ))}
            {monthGrid(shown).map((d, i) => {
              if (!d) return <span key={`e${i}`} class="day-picker-empty" />;
              const text = dayText(d);
              const cls = ['day-picker-day'];
              if (compareDays(d, value) === 0) cls.push('on');
              if (compareDays(d, today) === 0) cls.push('today');
              if (marked.has(text)) cls.push('marked');
              if (alert?.has(text)) cls.push('alert');
              return (
                <button key={text} type="button" class={cls.join(' ')} data-day={text} disabled={!isSelectableDay(d, minDate, today)} onClick={() => pick(d)}>
                  {d.getDate()}
                </button>
              );
            })}
          </div>
        </div>
      )}
    </div>
  );
}
