// ESC/POS bytes of a printed document: the black-and-white raster bands (GS v 0) of a picture,
// the job frame around them and the drawer pulse; the band size and pace of the print modes.
// Written by hand: the frame, the band split and the integer threshold are fixed byte for byte,
// and the encoders on npm each add commands, pad heights or weigh grey in floating point.
import type { LocalSettings, PrintSendMode } from '../foundation/values/settings';

/** RGBA pixels, row by row: a whole small picture, or one slice of a tall one. */
export interface RgbaImage {
  width: number;
  height: number;
  data: Uint8ClampedArray | Uint8Array;
}

/**
 * A picture that may be taller than any canvas: its RGBA pixels come in slices, top to bottom.
 * The slice a generator step gives is valid until the next step.
 */
export interface SlicedPicture {
  width: number;
  height: number;
  slices(): Iterable<RgbaImage>;
}

export type Picture = RgbaImage | SlicedPicture;

/** One bit a dot, rows of `bytesPerRow` bytes, the leftmost dot in the most significant bit. */
export interface MonoBitmap {
  width: number;
  height: number;
  bytesPerRow: number;
  bits: Uint8Array;
}

export const SLICE_ROWS = 4096;
export const WHOLE_BAND_ROWS = 255;
/** A paced band with its 8-byte header stays within one 4,096-byte piece of the native side. */
const PACED_BAND_BYTES = 4088;
export const PACE_ROWS_PER_SECOND: Readonly<Record<'chunks' | 'slow', number>> = { chunks: 400, slow: 200 };

export const INIT = [0x1b, 0x40];
export const ALIGN_CENTRE = [0x1b, 0x61, 0x01];
export const FEED_4 = [0x1b, 0x64, 0x04];
export const PARTIAL_CUT = [0x1d, 0x56, 0x42, 0x00];
const DRAWER_KICK = [0x1b, 0x40, 0x1b, 0x70, 0x00, 0x19, 0xfa];

/** Printable width in dots: 384 on 58 mm paper, 576 for anything else. */
export function paperDots(paperWidth: unknown): 384 | 576 {
  return paperWidth === 58 ? 384 : 576;
}

/**
 * Black when the luminance 0.299 R + 0.587 G + 0.114 B is below 128, weighed in thousandths so
 * that grey 128 is exactly 128 and prints white. Alpha is not looked at.
 */
export function isBlack(r: number, g: number, b: number): boolean {
  return 299 * r + 587 * g + 114 * b < 128_000;
}

export function pacedMode(settings: Pick<LocalSettings, 'printSend'> | null | undefined): 'chunks' | 'slow' | null {
  const mode: PrintSendMode | undefined = settings?.printSend;
  return mode === 'chunks' || mode === 'slow' ? mode : null;
}

export function bandRows(settings: Pick<LocalSettings, 'printSend' | 'paperWidth'>): number {
  if (!pacedMode(settings)) return WHOLE_BAND_ROWS;
  return Math.floor(PACED_BAND_BYTES / (paperDots(settings.paperWidth) / 8));
}

/** Bytes a second for the paced modes, none for "whole". */
export function paceOf(settings: Pick<LocalSettings, 'printSend' | 'paperWidth'> | null | undefined): number | null {
  const mode = pacedMode(settings);
  if (!settings || !mode) return null;
  return (paperDots(settings.paperWidth) / 8) * PACE_ROWS_PER_SECOND[mode];
}

function isSliced(p: Picture): p is SlicedPicture {
  return typeof (p as SlicedPicture).slices === 'function';
}

const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
const WHITE = 0xffffffff;
const BLACK_RGB = littleEndian ? 0x00ffffff : 0xffffff00;

/** Thresholds `img` into `out`, starting at dot row `row`. */
function packInto(img: RgbaImage, out: MonoBitmap, row: number): void {
  const { data, width } = img;
  const { bits, bytesPerRow } = out;
  // Whole pixels at once where the data is aligned: a receipt is mostly pure white and pure black.
  const words = data.byteOffset % 4 === 0 ? new Uint32Array(data.buffer, data.byteOffset, img.width * img.height) : null;
  for (let y = 0; y < img.height; y++) {
    let o = (row + y) * bytesPerRow;
    for (let x0 = 0; x0 < width; x0 += 8, o++) {
      let byte = 0;
      const end = Math.min(width, x0 + 8);
      for (let x = x0, bit = 0x80; x < end; x++, bit >>= 1) {
        const i = y * width + x;
        if (words) {
          const w = words[i];
          if (w === WHITE) continue;
          if ((w & BLACK_RGB) === 0) {
            byte |= bit;
            continue;
          }
        }
        const p = i * 4;
        if (299 * data[p] + 587 * data[p + 1] + 114 * data[p + 2] < 128_000) byte |= bit;
      }
      // Dots beyond the picture's width stay white.
      bits[o] = byte;
    }
  }
}

/** The picture in one bit a dot, slice by slice, so no more than one slice of RGBA is held. */
export function toMono(picture: Picture): MonoBitmap {
  const bytesPerRow = Math.ceil(picture.width / 8);
  const out: MonoBitmap = { width: picture.width, height: picture.height, bytesPerRow, bits: new Uint8Array(bytesPerRow * picture.height) };
  if (!isSliced(picture)) {
    packInto(picture, out, 0);
    return out;
  }
  let row = 0;
  for (const slice of picture.slices()) {
    if (slice.width !== picture.width || row + slice.height > picture.height) throw new Error('picture slice does not fit the picture');
    packInto(slice, out, row);
    row += slice.height;
  }
  if (row !== picture.height) throw new Error('picture slices do not cover the picture');
  return out;
}

function bandsSize(mono: MonoBitmap, rowsPerBand: number): number {
  return Math.ceil(mono.height / rowsPerBand) * 8 + mono.bits.length;
}

function writeBands(mono: MonoBitmap, rowsPerBand: number, out: Uint8Array, at: number): number {
  const { bytesPerRow, bits, height } = mono;
  for (let start = 0; start < height; start += rowsPerBand) {
    const rows = Math.min(rowsPerBand, height - start);
    out.set([0x1d, 0x76, 0x30, 0x00, bytesPerRow & 0xff, bytesPerRow >> 8, rows & 0xff, rows >> 8], at);
    at += 8;
    out.set(bits.subarray(start * bytesPerRow, (start + rows) * bytesPerRow), at);
    at += rows * bytesPerRow;
  }
  return at;
}

function checkRows(rowsPerBand: number): void {
  if (!Number.isInteger(rowsPerBand) || rowsPerBand < 1 || rowsPerBand > 0xffff) throw new Error(`rows per band must be 1 to 65535, not ${rowsPerBand}`);
}

/** GS v 0 bands of the picture, top to bottom, `rowsPerBand` rows each (the last one what remains). */
export function rasterBands(picture: Picture | MonoBitmap, rowsPerBand: number): Uint8Array {
  checkRows(rowsPerBand);
  const mono = 'bits' in picture ? picture : toMono(picture);
  const out = new Uint8Array(bandsSize(mono, rowsPerBand));
  writeBands(mono, rowsPerBand, out, 0);
  return out;
}

/** The whole job: initialise, centre, the bands, feed 4 lines, partial cut. */
export function rasterJob(picture: Picture | MonoBitmap, rowsPerBand = WHOLE_BAND_ROWS): Uint8Array {
  checkRows(rowsPerBand);
  const mono = 'bits' in picture ? picture : toMono(picture);
  const head = [...INIT, ...ALIGN_CENTRE];
  const tail = [...FEED_4, ...PARTIAL_CUT];
  const out = new Uint8Array(head.length + bandsSize(mono, rowsPerBand) + tail.length);
  out.set(head, 0);
  const at = writeBands(mono, rowsPerBand, out, head.length);
  out.set(tail, at);
  return out;
}

/** ESC @, then ESC p 0 25 250: pin 2, on 50 ms, off 500 ms. */
export function drawerKickBytes(): Uint8Array {
  return Uint8Array.from(DRAWER_KICK);
}
