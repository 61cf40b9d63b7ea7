import ReceiptPrinterEncoder from '@point-of-sale/receipt-printer-encoder';
import { describe, expect, it } from 'vitest';
import { decodeJob } from '../tests/printer/escpos';
import type { RgbaImage, SlicedPicture } from './raster';
import { bandRows, drawerKickBytes, isBlack, paceOf, paperDots, rasterBands, rasterJob, toMono } from './raster';

/** A picture of `width` × `height` whose pixel colour comes from `grey(x, y)`. */
function picture(width: number, height: number, grey: (x: number, y: number) => number | readonly [number, number, number]): RgbaImage {
  const data = new Uint8ClampedArray(width * height * 4);
  for (let y = 0, p = 0; y < height; y++)
    for (let x = 0; x < width; x++, p += 4) {
      const g = grey(x, y);
      if (typeof g === 'number') data[p] = data[p + 1] = data[p + 2] = g;
      else [data[p], data[p + 1], data[p + 2]] = g;
      data[p + 3] = 255;
    }
  return { width, height, data };
}

/** A pattern with something in every byte position: diagonal stripes and a frame. */
const pattern = (x: number, y: number) => ((x + 2 * y) % 7 === 0 || x === 0 || y === 0 ? 0 : 255);

function sliced(img: RgbaImage, rows: number): SlicedPicture {
  return {
    width: img.width,
    height: img.height,
    *slices() {
      for (let top = 0; top < img.height; top += rows) {
        const h = Math.min(rows, img.height - top);
        yield { width: img.width, height: h, data: img.data.subarray(top * img.width * 4, (top + h) * img.width * 4) };
      }
    },
  };
}

describe('black and white', () => {
  it.each([
    ['grey 128 (127.99999999999999 when weighed in floating point)', [128, 128, 128], false],
    ['grey 127', [127, 127, 127], true],
    ['just under 128 by weight', [127, 128, 128], true],
    ['pure red (luminance 76.2)', [255, 0, 0], true],
    ['pure green (luminance 149.7)', [0, 255, 0], false],
    ['green 218 (127.97)', [0, 218, 0], true],
    ['green 219 (128.55)', [0, 219, 0], false],
  ] as const)('%s', (_name, [r, g, b], black) => {
    expect(isBlack(r, g, b)).toBe(black);
    // Packed among white and black neighbours, in whole and in an unaligned slice of the data.
    const img = picture(9, 1, (x) => (x === 3 || x === 8 ? [r, g, b] : x % 2 ? 0 : 255));
    const expected = [0b0100_0101 | (black ? 0b0001_0000 : 0), black ? 0x80 : 0];
    expect([...toMono(img).bits]).toEqual(expected);
    const shifted = new Uint8ClampedArray(img.data.length + 1);
    shifted.set(img.data, 1);
    expect([...toMono({ ...img, data: shifted.subarray(1) }).bits]).toEqual(expected);
  });

  it('transparency is not looked at: a transparent black pixel prints black', () => {
    const img = { width: 8, height: 1, data: new Uint8ClampedArray(32) };
    expect(toMono(img).bits[0]).toBe(0xff);
  });
});

describe('raster bands', () => {
  it.each([
    [576, 0x48, 0x00],
    [384, 0x30, 0x00],
  ])('a picture %i dots wide has %i bytes a row', (width, xL, xH) => {
    const bands = rasterBands(picture(width, 10, pattern), 255);
    expect([...bands.subarray(0, 8)]).toEqual([0x1d, 0x76, 0x30, 0x00, xL, xH, 10, 0]);
    expect(bands.length).toBe(8 + (width / 8) * 10);
  });

  it('300 rows in bands of 255 are one band of 255 rows and one of 45', () => {
    const job = decodeJob(rasterBands(picture(576, 300, pattern), 255));
    expect(job.bands.map((b) => b.rows)).toEqual([255, 45]);
    const bytes = rasterBands(picture(576, 300, pattern), 255);
    expect([...bytes.subarray(6, 8)]).toEqual([0xff, 0x00]);
    expect([...bytes.subarray(8 + 255 * 72 + 6, 8 + 255 * 72 + 8)]).toEqual([0x2d, 0x00]);
  });

  it('the leftmost dot is the most significant bit, and dots past the width are white', () => {
    // 10 dots wide: the first and the tenth black.
    const img = picture(10, 1, (x) => (x === 0 || x === 9 ? 0 : 255));
    expect([...rasterBands(img, 255)]).toEqual([0x1d, 0x76, 0x30, 0x00, 2, 0, 1, 0, 0b1000_0000, 0b0100_0000]);
    // All black: the padding bits of the second byte stay 0.
    expect([
      ...rasterBands(
        picture(10, 1, () => 0),
        255,
      ).subarray(8),
    ]).toEqual([0xff, 0b1100_0000]);
  });

  it('decoded back, the bands give the picture dot for dot', () => {
    const img = picture(383, 262, pattern);
    const job = decodeJob(rasterBands(img, 85));
    expect(job.bands.map((b) => b.rows)).toEqual([85, 85, 85, 7]);
    expect(job.width).toBe(384);
    const expected = new Uint8Array(job.width * img.height);
    for (let y = 0; y < img.height; y++) for (let x = 0; x < img.width; x++) expected[y * job.width + x] = pattern(x, y) === 0 ? 1 : 0;
    expect(Buffer.from(job.dots).equals(Buffer.from(expected))).toBe(true);
  });

  it('a picture read in slices gives the same bytes as read whole', () => {
    const img = picture(576, 300, pattern);
    const [inSlices, whole] = [rasterBands(sliced(img, 96), 56), rasterBands(img, 56)];
    expect(Buffer.from(inSlices).equals(Buffer.from(whole))).toBe(true);
  });

  it('slices that do not cover the picture are refused', () => {
    const img = picture(16, 10, pattern);
    const short: SlicedPicture = { width: 16, height: 12, slices: () => [img] };
    expect(() => toMono(short)).toThrow('do not cover');
  });

  it('an empty picture has no bands', () => {
    expect(rasterBands(picture(576, 0, pattern), 255).length).toBe(0);
  });

  it.each([
    [576, 304],
    [384, 248],
  ])('at %i × %i the bands match an independent ESC/POS encoder byte for byte', (width, height) => {
    const img = picture(width, height, pattern);
    const peer = new ReceiptPrinterEncoder({ language: 'esc-pos', imageMode: 'raster', columns: width === 576 ? 48 : 32 })
      .image({ width, height, data: img.data }, width, height, 'threshold', 128)
      .encode();
    const ours = decodeJob(rasterBands(img, 255));
    const theirs = decodeJob(peer);
    expect(theirs.bands.map((b) => [b.bytesPerRow, b.rows])).toEqual(ours.bands.map((b) => [b.bytesPerRow, b.rows]));
    const bandBytes = (job: Uint8Array, d: ReturnType<typeof decodeJob>) =>
      d.bands.map((b) => [...job.subarray(b.offset, b.offset + 8 + b.bytesPerRow * b.rows)]);
    expect(bandBytes(peer, theirs)).toEqual(bandBytes(rasterBands(img, 255), ours));
  });
});

describe('job frame and drawer pulse', () => {
  it('initialise and centre, the bands, feed 4 lines and a partial cut', () => {
    const job = rasterJob(picture(576, 300, pattern));
    const d = decodeJob(job);
    expect(d.head).toEqual([0x1b, 0x40, 0x1b, 0x61, 0x01]);
    expect(d.bands.map((b) => b.rows)).toEqual([255, 45]);
    expect(d.between).toEqual([]);
    expect(d.tail).toEqual([0x1b, 0x64, 0x04, 0x1d, 0x56, 0x42, 0x00]);
  });

  it('the drawer pulse is ESC @ and ESC p 0 25 250', () => {
    expect([...drawerKickBytes()]).toEqual([0x1b, 0x40, 0x1b, 0x70, 0x00, 0x19, 0xfa]);
  });
});

describe('print modes', () => {
  it.each([
    ['whole', 80, 255, null],
    ['whole', 58, 255, null],
    ['chunks', 80, 56, 28_800],
    ['chunks', 58, 85, 19_200],
    ['slow', 80, 56, 14_400],
    ['slow', 58, 85, 9_600],
    [undefined, 80, 255, null],
    ['fast', 80, 255, null],
  ] as const)('printSend %s on %i mm: bands of %i rows, pace %s', (mode, paperWidth, rows, pace) => {
    const settings = { printSend: mode as 'whole', paperWidth: paperWidth as 58 | 80 };
    expect(bandRows(settings)).toBe(rows);
    expect(paceOf(settings)).toBe(pace);
  });

  it('a paced band with its header fits in one 4,096-byte piece', () => {
    for (const paperWidth of [58, 80] as const) {
      const rows = bandRows({ printSend: 'slow', paperWidth });
      expect(8 + rows * (paperDots(paperWidth) / 8)).toBeLessThanOrEqual(4096);
    }
  });

  it.each([
    [58, 384],
    [80, 576],
    [undefined, 576],
    [72, 576],
  ])('paper %s mm is %i dots wide', (paper, dots) => {
    expect(paperDots(paper)).toBe(dots);
  });
});
