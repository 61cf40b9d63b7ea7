// Paints a laid-out document straight into one bit a dot, reading back from the canvas only the
// dots that text may ink. Reading the page's canvas back costs far more per dot than painting it,
// and a receipt is mostly paper: the texts are painted in their inked boxes packed tightly on a
// small canvas, read back through a video frame of it where the engine has one (several times
// faster than getImageData); rules and QR modules (whole dots, solid black) and the dithered logo
// (black or white dots) are set as bits with no canvas at all. No library paints this way.
//
// The bits are those of the whole picture painted on one canvas (paintReceipt.ts), dot for dot:
// - a text is painted at a whole-dot offset from its place, so its glyphs fall on the same
//   fractions of a dot and ink the same dots the same grey; texts whose boxes touch are painted
//   together, in their order, so where their edges meet the greys add up as they do in place;
// - solid black over ink or ink over solid black is black, so rules and modules are OR-ed in;
// - each box reaches one dot beyond the glyphs' own bounds on every side, and that ring is
//   checked to be white after painting: ink can only get past the box across it, so a ring with
//   ink means the bounds were wrong, and the document is painted whole instead. So is any
//   document this painter does not cover exactly (a text or a rule over the logo, which replaces
//   what lies under it; a rule off the dot grid).
import type { CanvasOp } from './canvasOps';
import { textInk } from './pageText';
import { LOGO_HEIGHT, LOGO_WIDTH } from './printLogo';
import { qrModules, type QrModules } from '../foundation/ui/qr';
import type { MonoBitmap, RgbaImage } from './raster';

/** Dots a text's box reaches beyond its glyphs' bounds; the outermost is the ring that is checked. */
const MARGIN = 1;
/** The packing canvas: wide, so that boxes of every width fill its shelves. */
const PACK_WIDTH = 2048;
const PACK_ROWS = 2048;
/** The packing canvas is kept this long after a document, for the next one of a busy till. */
const KEEP_CANVAS_MS = 30_000;

interface Box {
  x0: number;
  y0: number;
  x1: number;
  y1: number;
}

type TextOp = Extract<CanvasOp, { kind: 'text' }>;

interface Group extends Box {
  ops: number[];
  merged: boolean;
  /** Where the box stands on the packing canvas. */
  px: number;
  py: number;
  page: number;
}

/** Why the whole-picture painter takes over. */
export class NotCovered extends Error {}

const meets = (a: Box, b: Box) => a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;

/** The box text `i` may ink, margin included, in picture dots. */
function textBox(op: TextOp, i: number): Group {
  const ink = textInk(op.font, op.text);
  const origin = op.align === 'center' ? op.x - ink.width / 2 : op.align === 'right' ? op.x - ink.width : op.x;
  if (!(ink.right > ink.left && ink.bottom > ink.top)) throw new NotCovered('a text without inked bounds');
  return {
    x0: Math.floor(origin + ink.left) - MARGIN,
    x1: Math.ceil(origin + ink.right) + MARGIN,
    y0: Math.floor(op.y + ink.top) - MARGIN,
    y1: Math.ceil(op.y + ink.bottom) + MARGIN,
    ops: [i],
    merged: false,
    px: 0,
    py: 0,
    page: 0,
  };
}

/**
 * Texts whose boxes touch, each group in one box. The boxes come nearly in order from the top
 * (a layout only moves down), so an insertion sort puts them in order at almost no cost.
 */
function groupTexts(boxes: Group[]): Group[] {
  for (let i = 1; i < boxes.length; i++) {
    const b = boxes[i];
    let j = i - 1;
    for (; j >= 0 && boxes[j].y0 > b.y0; j--) boxes[j + 1] = boxes[j];
    boxes[j + 1] = b;
  }
  const groups: Group[] = [];
  let open: Group[] = [];
  for (const group of boxes) {
    if (open.length > 0 && open.some((g) => g.y1 <= group.y0)) open = open.filter((g) => g.y1 > group.y0);
    // A grown box may meet a group it did not meet before: look again until none meets it.
    for (let i = 0; i < open.length;) {
      const g = open[i];
      if (!meets(g, group)) {
        i++;
        continue;
      }
      group.x0 = Math.min(g.x0, group.x0);
      group.y0 = Math.min(g.y0, group.y0);
      group.x1 = Math.max(g.x1, group.x1);
      group.y1 = Math.max(g.y1, group.y1);
      group.ops.push(...g.ops);
      g.merged = true;
      open.splice(i, 1);
      i = 0;
    }
    open.push(group);
    groups.push(group);
  }
  return groups.filter((g) => !g.merged);
}

/** Shelves of boxes, the tallest first (boxes of one text size are of a height or two); answers the rows used on each canvas. */
function pack(groups: Group[]): number[] {
  const byHeight: Group[][] = [];
  for (const g of groups) {
    const h = g.y1 - g.y0;
    if (g.x1 - g.x0 > PACK_WIDTH || h > PACK_ROWS) throw new NotCovered('a text box larger than the packing canvas');
    (byHeight[h] ??= []).push(g);
  }
  const rows: number[] = [];
  let page = 0;
  let shelfY = 0;
  let shelfH = 0;
  let x = 0;
  for (let h = byHeight.length - 1; h > 0; h--) {
    for (const g of byHeight[h] ?? []) {
      const w = g.x1 - g.x0;
      if (x + w > PACK_WIDTH) {
        shelfY += shelfH;
        x = 0;
        shelfH = 0;
      }
      if (shelfY + h > PACK_ROWS) {
        page++;
        shelfY = 0;
        x = 0;
        shelfH = 0;
      }
      g.px = x;
      g.py = shelfY;
      g.page = page;
      x += w;
      shelfH = Math.max(shelfH, h);
      rows[page] = shelfY + shelfH;
    }
  }
  return rows;
}

interface Pixels {
  words: Int32Array;
  /** Dots a row. */
  pitch: number;
  /** Byte offset of red in a dot: 0, or 2 with blue first. */
  red: number;
}

interface FrameRect {
  x: number;
  y: number;
  width: number;
  height: number;
}

type FrameCtor = new (
  source: CanvasImageSource,
  init: { timestamp: number },
) => {
  format: string | null;
  allocationSize(options: { rect: FrameRect }): number;
  copyTo(dest: Uint8Array, options: { rect: FrameRect }): Promise<Array<{ offset: number; stride: number }>>;
  close(): void;
};

/** Where red stands in the frame formats read here (alpha last in both). */
const RED_AT: Record<string, number> = { BGRA: 2, RGBA: 0 };

function pixels(data: Uint8Array | Uint8ClampedArray, stride: number, red: number): Pixels {
  return { words: new Int32Array(data.buffer, data.byteOffset, data.byteLength >> 2), pitch: stride >> 2, red };
}

/** The canvas's top `rows` rows: a video frame's copy where the engine has one (several times faster), else getImageData. */
async function readBack(packer: Packer, rows: number): Promise<Pixels> {
  const { ctx } = packer;
  const width = ctx.canvas.width;
  const Frame = (globalThis as { VideoFrame?: FrameCtor }).VideoFrame;
  if (Frame) {
    try {
      const frame = new Frame(ctx.canvas, { timestamp: 0 });
      try {
        const red = frame.format ? RED_AT[frame.format] : undefined;
        if (red !== undefined) {
          const rect = { x: 0, y: 0, width, height: rows };
          const size = frame.allocationSize({ rect });
          if (!packer.copy || packer.copy.length < size) packer.copy = new Uint8Array(size);
          const data = packer.copy;
          const [plane] = await frame.copyTo(data, { rect });
          if (plane.offset % 4 === 0 && plane.stride % 4 === 0) return pixels(data.subarray(plane.offset), plane.stride, red);
        }
      } finally {
        frame.close();
      }
    } catch {
      // No frame of this canvas to be had here: the canvas's own read serves.
    }
  }
  return pixels(ctx.getImageData(0, 0, width, rows).data, width * 4, 0);
}

const littleEndian = new Uint8Array(new Uint32Array([1]).buffer)[0] === 1;
/** Where byte `k` of a dot stands in its word. */
const byteShift = (k: number) => (littleEndian ? 8 * k : 8 * (3 - k));
const WHITE = -1;
/** Opaque black (alpha last in every byte order read here). */
const BLACK = (0xff << byteShift(3)) | 0;

/** True when `count` dots of the packing canvas from index `at` are all pure white. */
function whiteRun(words: Int32Array, at: number, count: number): boolean {
  for (let i = at, end = at + count; i < end; i++) if (words[i] !== WHITE) return false;
  return true;
}

/**
 * The group's dots into the bitmap. False when its outermost ring inside the picture is not pure
 * white: then the glyphs' bounds did not hold.
 */
function threshold(mono: MonoBitmap, g: Group, px: Pixels): boolean {
  const { words, pitch, red } = px;
  const { bits, bytesPerRow } = mono;
  const top = Math.max(0, g.y0);
  const bottom = Math.min(mono.height, g.y1);
  const left = Math.max(0, g.x0);
  const right = Math.min(mono.width, g.x1);
  if (top >= bottom || left >= right) return true;
  // Canvas index of picture dot (x, y) is y * pitch + x + shift.
  const shift = (g.py - g.y0) * pitch + g.px - g.x0;
  if (g.y0 >= 0 && !whiteRun(words, g.y0 * pitch + left + shift, right - left)) return false;
  if (g.y1 <= mono.height && !whiteRun(words, (g.y1 - 1) * pitch + left + shift, right - left)) return false;
  const redShift = byteShift(red);
  const greenShift = byteShift(1);
  const blueShift = byteShift(2 - red);
  for (let y = top; y < bottom; y++) {
    const from = y * pitch + shift;
    if ((g.x0 >= 0 && words[from + g.x0] !== WHITE) || (g.x1 <= mono.width && words[from + g.x1 - 1] !== WHITE)) return false;
    const o = y * bytesPerRow;
    for (let x = left; x < right; x++) {
      const w = words[from + x];
      if (w !== WHITE && (w === BLACK || 299 * ((w >> redShift) & 255) + 587 * ((w >> greenShift) & 255) + 114 * ((w >> blueShift) & 255) < 128_000))
        bits[o + (x >> 3)] |= 0x80 >> (x & 7);
    }
  }
  return true;
}

function setBits(mono: MonoBitmap, x: number, y: number, w: number, h: number): void {
  const x0 = Math.max(0, x);
  const x1 = Math.min(mono.width, x + w);
  const y1 = Math.min(mono.height, y + h);
  const { bits, bytesPerRow } = mono;
  for (let row = Math.max(0, y); row < y1; row++) {
    const o = row * bytesPerRow;
    for (let col = x0; col < x1; col++) bits[o + (col >> 3)] |= 0x80 >> (col & 7);
  }
}

function qrBits(mono: MonoBitmap, code: QrModules, x: number, y: number, size: number): void {
  const n = code.size;
  const module = Math.max(1, Math.floor(size / (n + 2)));
  const x0 = Math.round(x + (size - module * n) / 2);
  const y0 = Math.round(y + (size - module * n) / 2);
  for (let my = 0; my < n; my++) for (let mx = 0; mx < n; mx++) if (code.dark(mx, my)) setBits(mono, x0 + mx * module, y0 + my * module, module, module);
}

function logoBits(mono: MonoBitmap, logo: RgbaImage, at: Box): void {
  const { data } = logo;
  for (let y = 0; y < LOGO_HEIGHT; y++) {
    const row = at.y0 + y;
    if (row < 0 || row >= mono.height) continue;
    const o = row * mono.bytesPerRow;
    for (let x = 0; x < LOGO_WIDTH; x++) {
      const p = (y * LOGO_WIDTH + x) * 4;
      const col = at.x0 + x;
      if (col >= 0 && col < mono.width && 299 * data[p] + 587 * data[p + 1] + 114 * data[p + 2] < 128_000) mono.bits[o + (col >> 3)] |= 0x80 >> (col & 7);
    }
  }
}

/** Where the logo's dots go, as putImageData places them (whole dots, towards zero). */
function logoBox(width: number, y: number): Box {
  const x0 = Math.trunc((width - LOGO_WIDTH) / 2);
  const y0 = Math.trunc(y);
  return { x0, y0, x1: x0 + LOGO_WIDTH, y1: y0 + LOGO_HEIGHT };
}

/** The last receipts' QR codes: a reprint, or the same document drawn again, does not encode again. */
const recentQr = new Map<string, QrModules | null>();
function qrOf(link: string): QrModules | null {
  let code = recentQr.get(link);
  if (code === undefined) {
    code = qrModules(link, 'M');
    if (recentQr.size >= 8) recentQr.delete(recentQr.keys().next().value!);
    recentQr.set(link, code);
  }
  return code;
}

interface Packer {
  ctx: CanvasRenderingContext2D;
  /** The copy of the canvas's dots, reused while its size serves. */
  copy: Uint8Array | null;
}

let kept: Packer | null = null;
let keptUsed = 0;
let sweeping = false;

/** Lets the kept canvas go once no document has used it for a while. */
function sweep(): void {
  sweeping = true;
  setTimeout(() => {
    sweeping = false;
    if (!kept) return;
    if (performance.now() - keptUsed >= KEEP_CANVAS_MS) kept = null;
    else sweep();
  }, KEEP_CANVAS_MS);
}

/**
 * A packing canvas at least `rows` high: the one kept from the last document, or a new one
 * while that is in use. A new canvas costs more than the text painted on it.
 */
function takePacker(rows: number): Packer {
  let packer = kept;
  kept = null;
  if (!packer) {
    const canvas = document.createElement('canvas');
    canvas.width = PACK_WIDTH;
    canvas.height = rows;
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx) throw new Error('no 2d canvas in this page');
    packer = { ctx, copy: null };
  } else if (packer.ctx.canvas.height < rows) {
    packer.ctx.canvas.height = rows;
  }
  return packer;
}

function giveBack(packer: Packer): void {
  if (kept) return;
  kept = packer;
  keptUsed = performance.now();
  if (!sweeping) sweep();
}

/**
 * The document in one bit a dot. Rejects with NotCovered where only the whole-picture painter
 * gives the exact dots; any other failure (no canvas, a link too long for a QR code) is the
 * document's own.
 */
export async function paintInk(width: number, height: number, ops: readonly CanvasOp[], logo: RgbaImage | null): Promise<MonoBitmap> {
  const bytesPerRow = Math.ceil(width / 8);
  const mono: MonoBitmap = { width, height, bytesPerRow, bits: new Uint8Array(bytesPerRow * height) };
  const texts: Group[] = [];
  const solids: Box[] = [];
  const logos: Box[] = [];
  const later: Array<() => void> = [];
  ops.forEach((op, i) => {
    switch (op.kind) {
      case 'text': {
        const box = textBox(op, i);
        if (box.x1 > 0 && box.x0 < width && box.y1 > 0 && box.y0 < height) texts.push(box);
        return;
      }
      case 'line': {
        if (!Number.isInteger(op.y)) throw new NotCovered('a rule off the dot grid');
        solids.push({ x0: 0, y0: op.y, x1: width, y1: op.y + 2 });
        later.push(() => {
          if (!op.dashed) setBits(mono, 0, op.y, width, 2);
          else for (let x = 0; x < width; x += 14) setBits(mono, x, op.y, Math.min(8, width - x), 2);
        });
        return;
      }
      case 'qr': {
        const code = qrOf(op.link);
        if (!code) throw new Error('the link is too long for a QR code');
        solids.push({ x0: Math.floor(op.x), y0: Math.floor(op.y), x1: Math.ceil(op.x + op.size), y1: Math.ceil(op.y + op.size) });
        later.push(() => qrBits(mono, code, op.x, op.y, op.size));
        return;
      }
      case 'brand': {
        if (!logo) return;
        if (!Number.isInteger(op.y)) throw new NotCovered('a logo off the dot grid');
        const box = logoBox(width, op.y);
        logos.push(box);
        later.push(() => logoBits(mono, logo, box));
        return;
      }
    }
  });
  for (const l of logos) {
    if (texts.some((t) => meets(t, l)) || solids.some((s) => meets(s, l)) || logos.some((o) => o !== l && meets(o, l)))
      throw new NotCovered('something over the logo');
  }

  const groups = groupTexts(texts);
  const pageRows = pack(groups);
  if (groups.length > 0) {
    const packer = takePacker(Math.max(...pageRows));
    const { ctx } = packer;
    for (let page = 0; page < pageRows.length; page++) {
      const rows = pageRows[page];
      ctx.fillStyle = '#fff';
      ctx.fillRect(0, 0, PACK_WIDTH, rows);
      ctx.fillStyle = '#000';
      ctx.textBaseline = 'top';
      const onPage = groups.filter((g) => g.page === page);
      // Boxes apart may be painted in any order: by font, so the canvas seldom changes font.
      const byFont = new Map<string, Group[]>();
      for (const g of onPage) {
        const font = (ops[g.ops[0]] as TextOp).font;
        const same = byFont.get(font);
        if (same) same.push(g);
        else byFont.set(font, [g]);
      }
      let font = '';
      let align = '';
      for (const sameFont of byFont.values()) {
        for (const g of sameFont) {
          for (const i of g.ops.length > 1 ? [...g.ops].sort((a, b) => a - b) : g.ops) {
            const op = ops[i] as TextOp;
            if (op.font !== font) ctx.font = font = op.font;
            if (op.align !== align) ctx.textAlign = align = op.align;
            ctx.fillText(op.text, op.x + g.px - g.x0, op.y + g.py - g.y0);
          }
        }
      }
      const px = await readBack(packer, rows);
      for (const g of onPage) if (!threshold(mono, g, px)) throw new NotCovered('ink beyond a text box');
    }
    giveBack(packer);
  }
  for (const set of later) set();
  return mono;
}
