// The label picture as the scale takes it, and the logo made black and white. Written by hand:
// both are a few lines of integer arithmetic fixed bit for bit (grey weighed in thousandths, as
// the receipt raster does), which no package offers in that form.
import { isBlack, type RgbaImage } from '../raster';
import { LABEL_HEIGHT, LABEL_ROW_BYTES, LABEL_WIDTH } from './labelLayout';

/**
 * Floyd–Steinberg in reading order with threshold 128, in place: grey in thousandths
 * (299 R + 587 G + 114 B), black below 128,000; the error goes 7/16 right, 3/16 down-left,
 * 5/16 down, 1/16 down-right, each share truncated toward zero. Transparent dots count as white.
 */
export function floydSteinberg(img: RgbaImage): RgbaImage {
  const { width, height, data } = img;
  const grey = new Int32Array(width * height);
  for (let i = 0; i < grey.length; i++) {
    const p = i * 4;
    const a = data[p + 3];
    // Over white: c·a + 255·(255 − a), in 255ths, kept integral.
    const over = (c: number) => Math.trunc((c * a + 255 * (255 - a)) / 255);
    grey[i] = 299 * over(data[p]) + 587 * over(data[p + 1]) + 114 * over(data[p + 2]);
  }
  const spread = (x: number, y: number, share: number) => {
    if (x >= 0 && x < width && y < height) grey[y * width + x] += share;
  };
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const i = y * width + x;
      const v = grey[i];
      const out = v < 128_000 ? 0 : 255_000;
      const e = v - out;
      spread(x + 1, y, Math.trunc((e * 7) / 16));
      spread(x - 1, y + 1, Math.trunc((e * 3) / 16));
      spread(x, y + 1, Math.trunc((e * 5) / 16));
      spread(x + 1, y + 1, Math.trunc(e / 16));
      const p = i * 4;
      data[p] = data[p + 1] = data[p + 2] = out === 0 ? 0 : 255;
      data[p + 3] = 255;
    }
  }
  return img;
}

/** 448 × 320 RGBA → 17,920 bytes: a dot is black when opaque (alpha above 127) and dark. */
export function packLabelBitmap(img: RgbaImage): Uint8Array {
  if (img.width !== LABEL_WIDTH || img.height !== LABEL_HEIGHT) throw new Error('bad-label');
  const out = new Uint8Array(LABEL_ROW_BYTES * LABEL_HEIGHT);
  const { data } = img;
  for (let y = 0; y < LABEL_HEIGHT; y++) {
    for (let x = 0; x < LABEL_WIDTH; x++) {
      const p = (y * LABEL_WIDTH + x) * 4;
      if (data[p + 3] > 127 && isBlack(data[p], data[p + 1], data[p + 2])) out[y * LABEL_ROW_BYTES + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return out;
}
