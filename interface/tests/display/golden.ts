// The display frames as bytes, written out by hand from the command sets and code pages, for the
// driver's table tests and for the bytes read back from a pseudo-terminal in the real window.

/** Hex with spaces between bytes, lower case. */
export function hex(bytes: ArrayLike<number>): string {
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join(' ');
}

/** An ASCII text padded with spaces to `width`, as hex. */
export function asciiLine(text: string, width = 20): string {
  return hex(Buffer.from(text.padEnd(width, ' '), 'latin1'));
}

/** "Привет! АБВ абв 123" (19 characters) and one padding space, in each charset. */
export const GREETING: Record<'cp866' | 'cp1251' | 'latin', string> = {
  cp866: '8f e0 a8 a2 a5 e2 21 20 80 81 82 20 a0 a1 a2 20 31 32 33 20',
  cp1251: 'cf f0 e8 e2 e5 f2 21 20 c0 c1 c2 20 e0 e1 e2 20 31 32 33 20',
  latin: '50 72 69 76 65 74 21 20 41 42 56 20 61 62 76 20 31 32 33 20',
};

const EPSON_PAGE: Record<string, string> = { cp866: '1b 74 11 ', cp1251: '1b 74 2e ', latin: '' };

/** The frame of two 20-character lines under each text protocol; `charset` only picks Epson's page. */
export function textFrameHex(protocol: string, charset: string, l1: string, l2: string): string {
  switch (protocol) {
    case 'epson':
      return `${EPSON_PAGE[charset]}0c 1f 24 01 01 ${l1} 1f 24 01 02 ${l2}`;
    case 'cd5220':
      return `0c 1b 51 41 ${l1} 0d 1b 51 42 ${l2} 0d`;
    case 'aedex':
      return `21 23 31 ${l1} 0d 21 23 32 ${l2} 0d`;
    case 'dsp800':
      return `04 01 43 31 58 17 04 01 50 31 17 ${l1} 04 01 50 45 17 ${l2}`;
    default:
      return `0c ${l1} ${l2}`;
  }
}

/** The LED frame: lamp, then the amount's ASCII characters. */
export function ledFrameHex(lamp: number, amountText: string): string {
  return `1b 73 ${lamp.toString(16)} 1b 51 41 ${hex(Buffer.from(amountText, 'latin1'))} 0d`;
}

export const PROTOCOLS = ['epson', 'cd5220', 'aedex', 'dsp800', 'plain', 'led'] as const;
export const CHARSETS = ['cp866', 'cp1251', 'latin'] as const;

/** The settings panel's test frame (Orvanta / Привет! АБВ абв 123, 12 345,67, "total") under every protocol and charset. */
export const TEST_FRAME_GOLDEN: { protocol: string; charset: (typeof CHARSETS)[number]; hex: string }[] = PROTOCOLS.flatMap((protocol) =>
  CHARSETS.map((charset) => ({
    protocol,
    charset,
    hex: protocol === 'led' ? ledFrameHex(0x32, '12345.67') : textFrameHex(protocol, charset, asciiLine('Orvanta'), GREETING[charset]),
  })),
);

/** The initialisation bytes of each protocol ('' for none). */
export const INIT_GOLDEN: Record<string, string> = { epson: '1b 40', cd5220: '1b 40', aedex: '', dsp800: '', plain: '', led: '1b 40' };

/** The frames of the 16 detection steps, in order. */
export const DETECT_GOLDEN: { n: number; protocol: string; charset: string; hex: string }[] = [
  ...PROTOCOLS.filter((p) => p !== 'led').flatMap((protocol) => CHARSETS.map((charset) => ({ protocol, charset }))),
  { protocol: 'led', charset: 'cp866' as const },
].map(({ protocol, charset }, i) => ({
  n: i + 1,
  protocol,
  charset,
  hex:
    protocol === 'led'
      ? ledFrameHex(0x32, String(i + 1))
      : textFrameHex(protocol, charset, asciiLine(`${i + 1} ${protocol} ${charset}`), GREETING[charset as (typeof CHARSETS)[number]]),
}));
