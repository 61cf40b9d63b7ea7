// The shop data and the brand block at the head and foot of every printed document.

export interface PrintBranding {
  slogan: string;
  showLogo: boolean;
  receipts: boolean;
  /** Read by the shelf labels. */
  labels: boolean;
}

export interface PrintHeader {
  shopName: string;
  /** The point of sale's address, else the shop's. */
  address?: string;
  posName?: string;
  header?: string;
  footer?: string;
  printBranding: PrintBranding;
}

export const DEFAULT_BRANDING: Readonly<PrintBranding> = Object.freeze({
  slogan: 'Orvanta - Түркістанда жасалған',
  showLogo: true,
  receipts: true,
  labels: false,
});

/**
 * The bootstrap's branding taken whole: a field it lacks counts as no or empty, nothing is
 * merged with the default; only a bootstrap without any branding object gets the default.
 */
export function brandingFrom(stored: unknown): PrintBranding {
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return { ...DEFAULT_BRANDING };
  const b = stored as Record<string, unknown>;
  return {
    slogan: typeof b.slogan === 'string' ? b.slogan : '',
    showLogo: b.showLogo === true,
    receipts: b.receipts === true,
    labels: b.labels === true,
  };
}

/** A multi-line shop text as its non-empty trimmed lines. */
export function textLines(text: string | null | undefined): string[] {
  return (text ?? '')
    .split(/\r?\n|\r/)
    .map((l) => l.trim())
    .filter((l) => l.length > 0);
}
