// What the customer display shows for the sale screen's state, and the one call the screen makes
// on every change of it. `frameFor` is pure; `SaleDisplay` owns the LED display's change timer.
import type { Translate } from '../../foundation/i18n/translate';
import { formatMoneyPlain, formatQty } from '../../foundation/values/formatting';
import { round2 } from '../../foundation/values/rounding';
import { systemTimers } from '../../foundation/values/timers';
import type { VfdConfig } from '../../foundation/values/settings';
import type { CustomerDisplay } from './customerDisplay';
import type { DisplayFrame } from './displayFrame';
import { centreDisplayText, displayLine as layLine, displayWidth, foldDisplayText } from './displayText';

/** After the LED display has shown what to collect, it shows the change. */
export const LED_CHANGE_AFTER_MS = 2_500;

export interface SaleDisplayLine {
  name: string;
  price: number;
  qty: number;
}

export interface SaleDisplayState {
  lines: readonly SaleDisplayLine[];
  /** Index into `lines`; null (or out of range) means the last line. */
  selected: number | null;
  /** To pay after discounts, before bonus points. */
  total: number;
  paying: boolean;
  /** Kept from the save of a sale until a line is added or a held cart is taken up. */
  lastSale: { total: number; change: number } | null;
  shopName: string;
}

export interface SaleDisplayFrames {
  frame: DisplayFrame;
  /** A second frame to show after a pause (the LED display's change). */
  then?: { afterMs: number; frame: DisplayFrame };
}

const money = (amount: number) => formatMoneyPlain(amount);

function priceText(line: SaleDisplayLine): string {
  return line.qty === 1 ? money(line.price) : `${formatQty(line.qty)}x${money(line.price)}`;
}

/** The frame for one state of the sale screen. */
export function frameFor(state: SaleDisplayState, config: VfdConfig, t: Translate): SaleDisplayFrames {
  const width = displayWidth(config.width);
  // Laid out as the display will show them: a transliteration can lengthen a text ("ч" is "ch"),
  // which would push the amount at the end of the line off the display.
  const fold = (text: string) => foldDisplayText(text, config.charset, config.upper === true);
  const displayLine = (left: string, right: string, w: number) => layLine(fold(left), fold(right), w);
  const centred = (text: string) => centreDisplayText(fold(text), width);
  const totalLine = (amount: number) => displayLine(t('vfdTotal'), money(amount), width);
  if (state.lines.length > 0) {
    if (state.paying) {
      return { frame: { l1: fold(t('vfdPay')), l2: displayLine('', money(state.total), width), amount: state.total, lamp: 'total' } };
    }
    const at = state.selected;
    const line = at !== null && at >= 0 && at < state.lines.length ? state.lines[at] : state.lines[state.lines.length - 1];
    return { frame: { l1: displayLine(line.name, priceText(line), width), l2: totalLine(state.total), amount: state.total, lamp: 'total' } };
  }
  const sale = state.lastSale;
  if (sale && sale.change > 0) {
    const l1 = totalLine(sale.total);
    const l2 = displayLine(t('vfdChange'), money(sale.change), width);
    const change: DisplayFrame = { l1, l2, amount: sale.change, lamp: 'change' };
    if (config.protocol !== 'led') return { frame: change };
    return { frame: { l1, l2, amount: round2(sale.total + sale.change), lamp: 'collect' }, then: { afterMs: LED_CHANGE_AFTER_MS, frame: change } };
  }
  if (sale) {
    return { frame: { l1: centred(t('vfdThanks')), l2: totalLine(sale.total), amount: sale.total, lamp: 'total' } };
  }
  return { frame: { l1: centred(state.shopName), l2: centred(t('vfdWelcome')), amount: 0, lamp: 'off' } };
}

export interface SaleDisplayTimers {
  setTimeout(fn: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

/** The sale screen's side of the display: `update` on every change, `leave` when the screen goes. */
export class SaleDisplay {
  private timer: unknown = null;

  constructor(
    private readonly display: Pick<CustomerDisplay, 'showOnDisplay' | 'stopDisplay'>,
    private readonly timers: SaleDisplayTimers = systemTimers,
  ) {}

  update(config: VfdConfig, state: SaleDisplayState, t: Translate): void {
    this.cancelTimer();
    if (!config.enabled) {
      void this.display.stopDisplay();
      return;
    }
    const { frame, then } = frameFor(state, config, t);
    this.display.showOnDisplay(config, frame);
    if (then) {
      this.timer = this.timers.setTimeout(() => {
        this.timer = null;
        this.display.showOnDisplay(config, then.frame);
      }, then.afterMs);
    }
  }

  leave(): Promise<void> {
    this.cancelTimer();
    return this.display.stopDisplay();
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.timers.clearTimeout(this.timer);
    this.timer = null;
  }
}
