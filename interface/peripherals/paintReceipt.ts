// Paints a laid-out document whole with the page's canvas. A canvas side is capped (32,767 dots in
// this engine), so the picture is painted in slices of at most 4,096 rows on one reused canvas,
// each slice read back before the next is painted: a receipt of any length prints.
import type { CanvasOp } from './canvasOps';
import { qrModules } from '../foundation/ui/qr';
import type { RgbaImage, SlicedPicture } from './raster';
import { SLICE_ROWS } from './raster';
import { LOGO_HEIGHT, LOGO_WIDTH } from './printLogo';

type Ctx = CanvasRenderingContext2D;

function newContext(width: number, height: number): Ctx {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no 2d canvas in this page');
  return ctx;
}

/**
 * The QR code of `link` (level M, smallest version) centred in the square at (x, y), with at
 * least one module of quiet zone inside it; every dark module a filled black square.
 */
export function drawQr(ctx: Ctx, link: string, x: number, y: number, size: number): void {
  const code = qrModules(link, 'M');
  if (!code) throw new Error('the link is too long for a QR code');
  const n = code.size;
  const module = Math.max(1, Math.floor(size / (n + 2)));
  const x0 = Math.round(x + (size - module * n) / 2);
  const y0 = Math.round(y + (size - module * n) / 2);
  ctx.fillStyle = '#000';
  for (let my = 0; my < n; my++) for (let mx = 0; mx < n; mx++) if (code.dark(mx, my)) ctx.fillRect(x0 + mx * module, y0 + my * module, module, module);
}

function drawLine(ctx: Ctx, y: number, width: number, dashed: boolean): void {
  ctx.fillStyle = '#000';
  if (!dashed) {
    ctx.fillRect(0, y, width, 2);
    return;
  }
  for (let x = 0; x < width; x += 14) ctx.fillRect(x, y, Math.min(8, width - x), 2);
}

/** Rows an operation may touch, for skipping those outside a slice. */
function extent(op: CanvasOp): [number, number] {
  switch (op.kind) {
    case 'text':
      // Accents above the top and descenders below the advance stay inside this band.
      return [op.y - op.size, op.y + op.size * 2];
    case 'line':
      return [op.y, op.y + 2];
    case 'qr':
      return [op.y, op.y + op.size + 1];
    case 'brand':
      return [op.y, op.y + LOGO_HEIGHT];
  }
}

function paintOp(ctx: Ctx, op: CanvasOp, width: number, top: number, logo: RgbaImage | null): void {
  switch (op.kind) {
    case 'text':
      ctx.fillStyle = '#000';
      ctx.font = op.font;
      ctx.textAlign = op.align;
      ctx.textBaseline = 'top';
      ctx.fillText(op.text, op.x, op.y - top);
      return;
    case 'line':
      drawLine(ctx, op.y - top, width, op.dashed);
      return;
    case 'qr':
      drawQr(ctx, op.link, op.x, op.y - top, op.size);
      return;
    case 'brand':
      if (logo) {
        // putImageData takes no transform and no alpha: the logo's own white stays white.
        ctx.putImageData(new ImageData(Uint8ClampedArray.from(logo.data), LOGO_WIDTH, LOGO_HEIGHT), (width - LOGO_WIDTH) / 2, op.y - top);
      }
      return;
  }
}

/** A finished document: painted slice by slice when its pixels are read. */
export function paintedPicture(width: number, height: number, ops: readonly CanvasOp[], logo: RgbaImage | null, sliceRows = SLICE_ROWS): SlicedPicture {
  return {
    width,
    height,
    *slices(): Generator<RgbaImage> {
      if (height === 0) return;
      const ctx = newContext(width, Math.min(sliceRows, height));
      for (let top = 0; top < height; top += sliceRows) {
        const rows = Math.min(sliceRows, height - top);
        if (ctx.canvas.height !== rows) ctx.canvas.height = rows;
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.fillStyle = '#fff';
        ctx.fillRect(0, 0, width, rows);
        for (const op of ops) {
          const [from, to] = extent(op);
          if (to >= top && from < top + rows) paintOp(ctx, op, width, top, logo);
        }
        yield ctx.getImageData(0, 0, width, rows);
      }
    },
  };
}
