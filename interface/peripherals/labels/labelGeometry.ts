// Sizes and measures of a shelf label, all in millimetres.
import type { PrintBranding } from '../printHeader';

export const labelSizes = ['58x40', '58x30', '40x30', '30x20'] as const;
export type LabelSize = (typeof labelSizes)[number];

/** The content width of a small label, where long titles are fitted onto two lines. */
export const SMALL_CONTENT_WIDTH = 26.6;

export interface LabelGeometry {
  size: LabelSize;
  width: number;
  height: number;
  small: boolean;
  padV: number;
  padH: number;
  contentWidth: number;
  titleFont: number;
  priceFont: number;
  barHeight: number;
  brandHeight: number;
}

/** A size that is not one of the four prints as the first. */
export function labelSizeOf(size: unknown): LabelSize {
  return (labelSizes as readonly unknown[]).includes(size) ? (size as LabelSize) : labelSizes[0];
}

export function isBranded(branding: PrintBranding): boolean {
  return branding.labels && (branding.showLogo || branding.slogan.trim() !== '');
}

export function labelGeometry(sizeValue: unknown, branded: boolean): LabelGeometry {
  const size = labelSizeOf(sizeValue);
  const [width, height] = size.split('x').map(Number);
  const small = height <= 20;
  const pad = small ? 1.2 : 2;
  const padH = pad + 0.5;
  return {
    size,
    width,
    height,
    small,
    padV: pad,
    padH,
    contentWidth: Math.round((width - 2 * padH) * 100) / 100,
    titleFont: small ? 2.6 : width <= 40 ? 3.1 : 3.6,
    priceFont: small ? 4.2 : height <= 30 ? 5.6 : 7.4,
    barHeight: small ? 6 : height <= 30 ? (branded ? 5 : 8) : 11,
    brandHeight: small ? 2.6 : height <= 30 ? 5 : 6,
  };
}
