// The sale screen's hook: one call per render; the display is recomputed only when what it shows
// from (settings, cart, payment dialog, last sale, shop name, language) changed, and stopped when
// the screen goes.
import { useEffect, useMemo, useRef } from 'preact/hooks';
import { useLanguage } from '../../foundation/i18n/language';
import type { VfdConfig } from '../../foundation/values/settings';
import type { CustomerDisplay } from './customerDisplay';
import { customerDisplay } from './customerDisplay';
import { SaleDisplay, type SaleDisplayState } from './saleDisplay';

export function useSaleDisplay(
  vfd: VfdConfig,
  state: SaleDisplayState,
  display: Pick<CustomerDisplay, 'showOnDisplay' | 'stopDisplay'> = customerDisplay,
): void {
  const { lang, t } = useLanguage();
  const screen = useMemo(() => new SaleDisplay(display), [display]);
  const latest = useRef({ vfd, state, t });
  latest.current = { vfd, state, t };
  const key = JSON.stringify([vfd, state, lang]);
  useEffect(() => {
    const now = latest.current;
    screen.update(now.vfd, now.state, now.t);
  }, [screen, key]);
  useEffect(() => () => void screen.leave(), [screen]);
}
