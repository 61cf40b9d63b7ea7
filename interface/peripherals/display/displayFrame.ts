// The byte frames of the six display command sets, and the pairs the settings panel tries when it
// looks for the one a display understands.
import type { VfdConfig } from '../../foundation/values/settings';
import { displayLineBytes, displayWidth, ledAmountText } from './displayText';

export type DisplayLamp = 'off' | 'price' | 'total' | 'collect' | 'change';

/** What is to be shown: two lines for the text displays, one amount and a lamp for the LED one. */
export interface DisplayFrame {
  l1: string;
  l2: string;
  amount: number;
  lamp: DisplayLamp;
}

export type DisplayProtocol = 'epson' | 'cd5220' | 'aedex' | 'dsp800' | 'plain' | 'led';

/** In the order the settings panel offers them. */
export const DISPLAY_PROTOCOLS: readonly { value: DisplayProtocol; label: string }[] = [
  { value: 'epson', label: 'ESC/POS (Epson)' },
  { value: 'cd5220', label: 'CD5220' },
  { value: 'aedex', label: 'AEDEX' },
  { value: 'dsp800', label: 'DSP-800' },
  { value: 'plain', label: 'Текст' },
  { value: 'led', label: 'Цифры (LED)' },
];

export const DISPLAY_CHARSETS: readonly { value: 'cp866' | 'cp1251' | 'latin'; label: string }[] = [
  { value: 'cp866', label: 'CP866' },
  { value: 'cp1251', label: 'CP1251' },
  { value: 'latin', label: 'Латиница' },
];

export const DISPLAY_BAUDS: readonly number[] = [2400, 4800, 9600, 19200, 38400, 115200];

const ESC = 0x1b;
const LAMP_CODES: Record<DisplayLamp, number> = { off: 0x30, price: 0x31, total: 0x32, collect: 0x33, change: 0x34 };

/** Bytes sent once, 600 ms before the first frame; empty for the protocols that have none. */
export function displayInitBytes(protocol: string | undefined): number[] {
  return protocol === 'epson' || protocol === 'cd5220' || protocol === 'led' ? [ESC, 0x40] : [];
}

function epsonCodePage(charset: string | undefined): number[] {
  if (charset === 'cp866') return [ESC, 0x74, 0x11];
  if (charset === 'cp1251') return [ESC, 0x74, 0x2e];
  return [];
}

function ascii(text: string): number[] {
  return Array.from(text, (ch) => ch.charCodeAt(0));
}

/** The frame's bytes under the configuration; an unknown protocol gets the plain frame. */
export function displayFrameBytes(config: VfdConfig, frame: DisplayFrame): number[] {
  const width = displayWidth(config.width);
  const upper = config.upper === true;
  const l1 = () => displayLineBytes(frame.l1, width, config.charset, upper);
  const l2 = () => displayLineBytes(frame.l2, width, config.charset, upper);
  switch (config.protocol) {
    case 'epson':
      return [...epsonCodePage(config.charset), 0x0c, 0x1f, 0x24, 0x01, 0x01, ...l1(), 0x1f, 0x24, 0x01, 0x02, ...l2()];
    case 'cd5220':
      return [0x0c, ESC, 0x51, 0x41, ...l1(), 0x0d, ESC, 0x51, 0x42, ...l2(), 0x0d];
    case 'aedex':
      return [0x21, 0x23, 0x31, ...l1(), 0x0d, 0x21, 0x23, 0x32, ...l2(), 0x0d];
    case 'dsp800':
      // The second line's position byte counts from 0x31 by the width; past 0xFF it wraps like a byte.
      return [0x04, 0x01, 0x43, 0x31, 0x58, 0x17, 0x04, 0x01, 0x50, 0x31, 0x17, ...l1(), 0x04, 0x01, 0x50, (0x31 + width) & 0xff, 0x17, ...l2()];
    case 'led':
      return [ESC, 0x73, LAMP_CODES[frame.lamp] ?? LAMP_CODES.off, ESC, 0x51, 0x41, ...ascii(ledAmountText(frame.amount)), 0x0d];
    default:
      return [0x0c, ...l1(), ...l2()];
  }
}

export interface DetectPair {
  protocol: DisplayProtocol;
  charset: 'cp866' | 'cp1251' | 'latin';
}

/** Every text protocol with each charset, then the LED one: 16 pairs. */
export const autoDetectPairs: readonly DetectPair[] = [
  ...DISPLAY_PROTOCOLS.filter((p) => p.value !== 'led').flatMap((p) => DISPLAY_CHARSETS.map((c) => ({ protocol: p.value, charset: c.value }))),
  { protocol: 'led', charset: 'cp866' },
];

export const TEST_FRAME: DisplayFrame = { l1: 'Orvanta', l2: 'Привет! АБВ абв 123', amount: 12345.67, lamp: 'total' };

/** The frame of detection step n (1 to 16): the step's number and pair on the first line. */
export function detectFrame(n: number): DisplayFrame {
  const pair = autoDetectPairs[n - 1];
  return { l1: `${n} ${pair.protocol} ${pair.charset}`, l2: TEST_FRAME.l2, amount: n, lamp: 'total' };
}

export function protocolLabel(protocol: string | undefined): string {
  return DISPLAY_PROTOCOLS.find((p) => p.value === protocol)?.label ?? String(protocol ?? '');
}
