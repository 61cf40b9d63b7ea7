// The top bar's clock: hours and minutes over the day and month, repainted once a minute.
import { useEffect, useState } from 'preact/hooks';
import { useLanguage } from '../../foundation/i18n';
import { clockText, untilNextMinute } from './saleClock';

export function SaleClock({ now = Date.now }: { now?: () => number }) {
  const { lang } = useLanguage();
  const [at, setAt] = useState(() => now());
  useEffect(() => {
    const timer = setTimeout(() => setAt(now()), untilNextMinute(at));
    return () => clearTimeout(timer);
  }, [at, now]);
  const text = clockText(new Date(at), lang);
  return (
    <div class="sale-clock" data-clock>
      <b>{text.time}</b>
      <small>{text.date}</small>
    </div>
  );
}
