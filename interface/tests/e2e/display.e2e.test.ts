// The customer display in the real window, on a pseudo-terminal standing in for its serial port:
// the bytes the shell's serial_write put on the line are read back and compared with frames
// written out by hand, for every command set and charset, for a sale from the welcome to the
// change, and for the settings tab's test. Screenshots of the tab go to the test output folder.
import { mkdirSync } from 'node:fs';
import { resolve } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import type { VfdConfig } from '../../foundation/values/settings';
import type { SaleDisplayState } from '../../peripherals/display/saleDisplay';
import { asciiLine, GREETING, hex, INIT_GOLDEN, TEST_FRAME_GOLDEN, textFrameHex } from '../display/golden';
import { openDisplayWindow, type DisplayWindow } from './displayWindow';

const OUTPUT = resolve(__dirname, '../../../test-output');

let win: DisplayWindow;

beforeAll(async () => {
  win = await openDisplayWindow();
});

afterAll(async () => {
  await win?.close();
});

const config = (protocol: string, charset: string, baud = 9600): VfdConfig => ({
  enabled: true,
  port: win.pty.path,
  baud,
  protocol,
  charset,
  width: 20,
  upper: false,
});
const byteCount = (hexText: string) => hexText.split(' ').filter(Boolean).length;

async function expectOnLine(want: string, label: string): Promise<void> {
  expect(hex(await win.pty.take(byteCount(want))), label).toBe(want);
}

describe('customer display on a serial line', () => {
  it('every command set and charset reaches the line as its frame, after its initialisation', { timeout: 90_000 }, async () => {
    for (const g of TEST_FRAME_GOLDEN) {
      expect(await win.call('sendTest', config(g.protocol, g.charset))).toBeNull();
      await expectOnLine([INIT_GOLDEN[g.protocol], g.hex].filter(Boolean).join(' '), `${g.protocol} ${g.charset}`);
    }
  });

  it('a change of speed reopens the line and the frame still arrives whole', async () => {
    expect(await win.call('sendTest', config('aedex', 'cp1251', 19200))).toBeNull();
    await expectOnLine(textFrameHex('aedex', 'cp1251', asciiLine('Orvanta'), GREETING.cp1251), 'aedex at 19200');
  });

  it('a sale drives it: welcome, a line, to pay, the change; leaving closes and the next frame initialises again', async () => {
    const c = config('cd5220', 'latin');
    const idle: SaleDisplayState = { lines: [], selected: null, total: 0, paying: false, lastSale: null, shopName: 'Береке' };
    const cart: SaleDisplayState = { ...idle, lines: [{ name: 'Хлеб', price: 150, qty: 1 }], total: 150 };
    const frame = (l1: string, l2: string) => textFrameHex('cd5220', 'latin', asciiLine(l1), asciiLine(l2));

    await win.call('sale', c, idle, 'ru');
    await expectOnLine(`1b 40 ${frame('       Bereke', ' Dobro pozhalovat!')}`, 'idle');
    await win.call('sale', c, cart, 'ru');
    await expectOnLine(frame('Hleb             150', 'Itogo            150'), 'line');
    await win.call('sale', c, { ...cart, paying: true }, 'ru');
    await expectOnLine(frame('K oplate', `${' '.repeat(17)}150`), 'to pay');
    await win.call('sale', c, { ...idle, lastSale: { total: 150, change: 50 } }, 'ru');
    await expectOnLine(frame('Itogo            150', 'Sdacha            50'), 'change');

    await win.call('leave');
    await win.call('sale', c, idle, 'kk');
    await expectOnLine(`1b 40 ${frame('       Bereke', '   Kosh keldiniz!')}`, 'idle again');
    await win.call('leave');
  });

  it('the settings tab tests the display on the port typed in', async () => {
    mkdirSync(OUTPUT, { recursive: true });
    const { page } = win.app;
    await win.call('showPanel', { enabled: false, port: win.pty.path, baud: 9600, protocol: 'epson', charset: 'cp866', width: 20, upper: false });
    await page.waitForSelector('.display-scene .display-test:not([disabled])');
    expect(await page.$eval('.display-scene .display-port-input', (e) => (e as HTMLInputElement).value)).toBe(win.pty.path);
    await page.screenshot({ path: `${OUTPUT}/display-settings.png` });
    await page.click('.display-scene .display-test');
    await expectOnLine(`1b 40 ${TEST_FRAME_GOLDEN.find((g) => g.protocol === 'epson' && g.charset === 'cp866')!.hex}`, 'panel test');
    await page.waitForSelector('.toast.toast-ok');
    expect(await page.$eval('.toast.toast-ok', (e) => e.textContent)).toContain('Отправлено на табло');
    expect((await win.call('panelCopy'))?.enabled).toBe(true);
    await page.screenshot({ path: `${OUTPUT}/display-settings-tested.png` });
  });
});
