// The top bar clock's texts and its timing: it repaints just after each minute turns.

export interface ClockText {
  time: string;
  date: string;
}

const timeFormats = new Map<string, Intl.DateTimeFormat>();
const dateFormat = new Intl.DateTimeFormat('ru-RU', { day: '2-digit', month: '2-digit' });

export function clockText(at: Date, lang: 'kk' | 'ru'): ClockText {
  const locale = lang === 'kk' ? 'kk-KZ' : 'ru-RU';
  let time = timeFormats.get(locale);
  if (!time) {
    time = new Intl.DateTimeFormat(locale, { hour: '2-digit', minute: '2-digit', hourCycle: 'h23' });
    timeFormats.set(locale, time);
  }
  return { time: time.format(at), date: dateFormat.format(at) };
}

/** The delay from `now` to 50 ms past the next minute boundary. */
export const untilNextMinute = (now: number): number => 60_000 - (now % 60_000) + 50;
