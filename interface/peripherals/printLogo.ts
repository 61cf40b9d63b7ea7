// The brand picture of printed documents: drawn once onto 112 × 86 white dots and made black and
// white with a 4 × 4 ordered dither. The result is kept for the life of the page; a failure is
// passed on and forgotten, so the next document tries again.
import logoSvg from '../assets/printLogo.svg?raw';
import type { RgbaImage } from './raster';

export const LOGO_WIDTH = 112;
export const LOGO_HEIGHT = 86;

/** The brand picture as an image address, for pages that show it as it prints. */
export const PRINT_LOGO_SRC = `data:image/svg+xml;charset=utf-8,${encodeURIComponent(logoSvg)}`;

const DITHER = [0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5];

/**
 * Black where grey < (M + 0.5) × 16, weighed in thousandths (299 R + 587 G + 114 B against
 * 16,000 M + 8,000) so that no threshold is missed by a floating-point hair. In place.
 */
export function orderedDither(img: RgbaImage): RgbaImage {
  const { data, width, height } = img;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const p = (y * width + x) * 4;
      const limit = 16_000 * DITHER[(y & 3) * 4 + (x & 3)] + 8_000;
      const v = 299 * data[p] + 587 * data[p + 1] + 114 * data[p + 2] < limit ? 0 : 255;
      data[p] = data[p + 1] = data[p + 2] = v;
      data[p + 3] = 255;
    }
  }
  return img;
}

function loadImage(src: string): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () => resolve(img);
    img.onerror = () => reject(new Error('the print logo could not be loaded'));
    img.src = src;
  });
}

async function drawLogo(): Promise<RgbaImage> {
  const img = await loadImage(PRINT_LOGO_SRC);
  const canvas = document.createElement('canvas');
  canvas.width = LOGO_WIDTH;
  canvas.height = LOGO_HEIGHT;
  const ctx = canvas.getContext('2d', { willReadFrequently: true });
  if (!ctx) throw new Error('no canvas for the print logo');
  ctx.fillStyle = '#fff';
  ctx.fillRect(0, 0, LOGO_WIDTH, LOGO_HEIGHT);
  ctx.drawImage(img, 0, 0, LOGO_WIDTH, LOGO_HEIGHT);
  return orderedDither(ctx.getImageData(0, 0, LOGO_WIDTH, LOGO_HEIGHT));
}

let pending: Promise<RgbaImage> | null = null;

/** The dithered logo; every document asking at once waits for the same drawing. */
export function printLogo(draw: () => Promise<RgbaImage> = drawLogo): Promise<RgbaImage> {
  if (!pending) {
    pending = draw();
    pending.catch(() => {
      pending = null;
    });
  }
  return pending;
}

/** Forgets the kept logo (tests). */
export function forgetPrintLogo(): void {
  pending = null;
}
