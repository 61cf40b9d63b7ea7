import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { makeTranslator } from '../../foundation/i18n/translate';
import type { VfdConfig } from '../../foundation/values/settings';
import { CustomerDisplay } from './customerDisplay';
import type { DisplayFrame } from './displayFrame';
import { frameFor, LED_CHANGE_AFTER_MS, SaleDisplay, type SaleDisplayState } from './saleDisplay';

const kk = makeTranslator('kk');
const ru = makeTranslator('ru');
const text: VfdConfig = { enabled: true, port: 'COM3', protocol: 'epson', charset: 'cp866', width: 20 };
const led: VfdConfig = { ...text, protocol: 'led' };

const idle: SaleDisplayState = { lines: [], selected: null, total: 0, paying: false, lastSale: null, shopName: 'Береке' };
const bread = { name: 'Нан бидай', price: 150, qty: 1 };
const milk = { name: 'Сүт 3,2% 1 л', price: 480.5, qty: 2 };
const cart: SaleDisplayState = { ...idle, lines: [bread, milk], total: 1111 };

describe('frameFor', () => {
  it.each<[string, SaleDisplayState, VfdConfig, typeof kk, DisplayFrame]>([
    ['idle', idle, text, kk, { l1: '       Береке', l2: '   Кош келдiнiз!', amount: 0, lamp: 'off' }],
    ['idle in Russian at 16', idle, { ...text, width: 16 }, ru, { l1: '     Береке', l2: 'Добро пожаловать!', amount: 0, lamp: 'off' }],
    ['the last line when none is selected', cart, text, kk, { l1: 'Сут 3,2% 1 л 2x480,5', l2: 'Барлыгы        1 111', amount: 1111, lamp: 'total' }],
    ['the selected line', { ...cart, selected: 0 }, text, kk, { l1: 'Нан бидай        150', l2: 'Барлыгы        1 111', amount: 1111, lamp: 'total' }],
    [
      'an out-of-range selection falls back to the last line',
      { ...cart, selected: 5 },
      text,
      ru,
      { l1: 'Сут 3,2% 1 л 2x480,5', l2: 'Итого          1 111', amount: 1111, lamp: 'total' },
    ],
    [
      'a weighed quantity',
      { ...cart, lines: [{ name: 'Ет', price: 3200, qty: 0.755 }], total: 2416 },
      text,
      kk,
      { l1: 'Ет       0,755x3 200', l2: 'Барлыгы        2 416', amount: 2416, lamp: 'total' },
    ],
    [
      'to pay while the payment dialog is open',
      { ...cart, paying: true },
      text,
      kk,
      { l1: 'Толеуге', l2: '               1 111', amount: 1111, lamp: 'total' },
    ],
    [
      'thanks after a sale without change',
      { ...idle, lastSale: { total: 1111, change: 0 } },
      text,
      ru,
      { l1: 'Спасибо за покупку!', l2: 'Итого          1 111', amount: 1111, lamp: 'total' },
    ],
    [
      'the change after a cash sale',
      { ...idle, lastSale: { total: 1644, change: 356 } },
      text,
      kk,
      { l1: 'Барлыгы        1 644', l2: 'Кайтарым         356', amount: 356, lamp: 'change' },
    ],
    [
      'a transliterated change keeps its amount on the line',
      { ...idle, lastSale: { total: 150, change: 50 } },
      { ...text, charset: 'latin' },
      ru,
      { l1: 'Itogo            150', l2: 'Sdacha            50', amount: 50, lamp: 'change' },
    ],
    ['capitals on the idle screen', idle, { ...text, upper: true }, kk, { l1: '       БЕРЕКЕ', l2: '   КОШ КЕЛДIНIЗ!', amount: 0, lamp: 'off' }],
    [
      'a new cart after a sale shows its line',
      { ...cart, lastSale: { total: 1644, change: 356 } },
      text,
      kk,
      { l1: 'Сут 3,2% 1 л 2x480,5', l2: 'Барлыгы        1 111', amount: 1111, lamp: 'total' },
    ],
  ])('%s', (_name, state, config, t, want) => {
    const { frame, then } = frameFor(state, config, t);
    // Money groups are separated by no-break spaces, which the display shows as plain ones.
    const plain = (line: string) => line.replace(/[\u00a0\u202f]/g, ' ');
    expect({ ...frame, l1: plain(frame.l1), l2: plain(frame.l2) }).toEqual(want);
    expect(then).toBeUndefined();
  });

  it('the LED display shows what to collect, then the change', () => {
    const { frame, then } = frameFor({ ...idle, lastSale: { total: 1644.3, change: 355.4 } }, led, kk);
    expect([frame.amount, frame.lamp]).toEqual([1999.7, 'collect']);
    expect(then).toEqual({ afterMs: LED_CHANGE_AFTER_MS, frame: { ...frame, amount: 355.4, lamp: 'change' } });
  });
});

describe('SaleDisplay', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  function recorder() {
    const shown: DisplayFrame[] = [];
    let stops = 0;
    return {
      shown,
      stops: () => stops,
      display: { showOnDisplay: (_c: VfdConfig, f: DisplayFrame) => void shown.push(f), stopDisplay: async () => void stops++ },
    };
  }

  it('the LED change follows after 2,500 ms, unless the frame is recomputed first', () => {
    const r = recorder();
    const screen = new SaleDisplay(r.display, { setTimeout, clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) });
    const sold = { ...idle, lastSale: { total: 1644, change: 356 } };
    screen.update(led, sold, kk);
    vi.advanceTimersByTime(LED_CHANGE_AFTER_MS - 1);
    expect(r.shown.map((f) => f.lamp)).toEqual(['collect']);
    vi.advanceTimersByTime(1);
    expect(r.shown.map((f) => f.lamp)).toEqual(['collect', 'change']);
    screen.update(led, sold, kk);
    screen.update(led, cart, kk);
    vi.advanceTimersByTime(LED_CHANGE_AFTER_MS * 2);
    expect(r.shown.map((f) => f.lamp)).toEqual(['collect', 'change', 'collect', 'total']);
    screen.update(led, sold, kk);
    void screen.leave();
    vi.advanceTimersByTime(LED_CHANGE_AFTER_MS * 2);
    expect(r.shown).toHaveLength(5);
    expect(r.stops()).toBe(1);
  });

  it('switched off in settings, the driver is stopped and closes the port exactly once', async () => {
    vi.useRealTimers();
    const closes: string[] = [];
    const driver = new CustomerDisplay({
      isDesktop: () => true,
      sleep: async () => undefined,
      log: () => undefined,
      invoke: async (name) => void closes.push(name),
    });
    const screen = new SaleDisplay(driver);
    screen.update(text, cart, kk);
    await new Promise((resolve) => setImmediate(resolve));
    screen.update({ ...text, enabled: false }, cart, kk);
    screen.update({ ...text, enabled: false }, idle, kk);
    await screen.leave();
    expect(closes.filter((n) => n === 'serial_close')).toHaveLength(1);
    expect(closes.filter((n) => n === 'serial_write')).toHaveLength(2);
  });
});
