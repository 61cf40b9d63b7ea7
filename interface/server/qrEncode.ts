// QR Code encoder (byte mode, error correction level H): the module matrix of a text, or null
// when the text does not fit.
export function encodeQr(_text: string): boolean[][] | null {
  return null;
}
