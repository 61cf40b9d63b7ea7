// QR Code modules of a text, from the qrcode package: always byte mode (UTF-8), the level asked
// for and the smallest version that holds the text, optionally capped.
import { create } from 'qrcode';
import type { QRCode } from 'qrcode';

export type QrLevel = 'L' | 'M' | 'Q' | 'H';

/** The module grid: `size` modules a side, `dark(x, y)` true for a dark module. */
export interface QrModules {
  size: number;
  version: number;
  dark(x: number, y: number): boolean;
}

/** The code of `text`, or null when it does not fit at that level within `maxVersion` (1 to 40). */
export function qrModules(text: string, level: QrLevel, maxVersion = 40): QrModules | null {
  let code: QRCode;
  try {
    code = create([{ data: new TextEncoder().encode(text), mode: 'byte' }], { errorCorrectionLevel: level });
  } catch {
    // The library refuses a text longer than version 40 holds.
    return null;
  }
  if (code.version > maxVersion) return null;
  const { size, data } = code.modules;
  return { size, version: code.version, dark: (x, y) => data[y * size + x] === 1 };
}
