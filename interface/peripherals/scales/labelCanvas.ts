// Drawing the label's steps on a 2D canvas, and the logo picture fetched for it.
import { bridgeFetch } from '../../foundation/platform/http';
import { floydSteinberg } from './labelBitmap';
import { LABEL_HEIGHT, LABEL_WIDTH, SAMPLE_FONT, type LabelOp, type Measure } from './labelLayout';

type Ctx = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;

export function canvasMeasure(ctx: Ctx, family: string): Measure {
  return (text, size, bold) => {
    ctx.font = `${bold ? 'bold ' : ''}${size}px ${family}`;
    return ctx.measureText(text).width;
  };
}

/** The logo on white, black and white, at its drawn size. */
export function ditheredLogo(logo: CanvasImageSource, w: number, h: number): ImageData | null {
  const canvas = new OffscreenCanvas(w, h);
  const ctx = canvas.getContext('2d');
  if (!ctx) return null;
  ctx.fillStyle = 'white';
  ctx.fillRect(0, 0, w, h);
  ctx.drawImage(logo, 0, 0, w, h);
  const img = ctx.getImageData(0, 0, w, h);
  floydSteinberg(img);
  return img;
}

export function drawLabel(ctx: Ctx, ops: readonly LabelOp[], logo: CanvasImageSource | null): void {
  for (const op of ops) {
    switch (op.op) {
      case 'rect':
        ctx.fillStyle = op.color;
        ctx.fillRect(op.x, op.y, op.w, op.h);
        break;
      case 'text':
        ctx.fillStyle = op.color;
        ctx.font = `${op.bold ? 'bold ' : ''}${op.size}px ${op.family}`;
        ctx.textAlign = op.align;
        ctx.textBaseline = op.baseline;
        ctx.fillText(op.text, op.x, op.y);
        break;
      case 'glyph': {
        ctx.fillStyle = op.color;
        ctx.font = `bold ${op.size}px ${SAMPLE_FONT}`;
        ctx.textAlign = 'left';
        ctx.textBaseline = 'top';
        const natural = ctx.measureText(op.text).width;
        const squeeze = natural > op.w ? op.w / natural : 1;
        ctx.save();
        ctx.translate(op.x + (op.w - natural * squeeze) / 2, op.y);
        ctx.scale(squeeze, 1);
        ctx.fillText(op.text, 0, 0);
        ctx.restore();
        break;
      }
      case 'logo': {
        const img = logo && ditheredLogo(logo, op.w, op.h);
        if (img) ctx.putImageData(img, op.x, op.y);
        break;
      }
    }
  }
}

/** The static layout on a fresh canvas of the label's size: its RGBA dots. */
export function renderLabel(ops: readonly LabelOp[], logo: CanvasImageSource | null): ImageData {
  const canvas = new OffscreenCanvas(LABEL_WIDTH, LABEL_HEIGHT);
  const ctx = canvas.getContext('2d');
  if (!ctx) throw new Error('bad-label');
  drawLabel(ctx, ops, logo);
  return ctx.getImageData(0, 0, LABEL_WIDTH, LABEL_HEIGHT);
}

/**
 * The shop's logo, fetched anew through the shell's HTTP bridge as bytes and decoded here, so the
 * canvas never holds a picture of another origin (a tainted canvas cannot be read back). Any
 * failure means no logo.
 */
export async function fetchLogo(url: string | null | undefined, fetcher: typeof bridgeFetch = bridgeFetch): Promise<ImageBitmap | null> {
  if (!url) return null;
  try {
    const response = await fetcher(url, { headers: { 'cache-control': 'no-cache' } });
    if (!response.ok) return null;
    return await createImageBitmap(await response.blob());
  } catch {
    return null;
  }
}
