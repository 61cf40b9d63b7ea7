// Prints a page of labels from an invisible frame through the web view's print dialog. The frame
// stays until the dialog reports `afterprint`: the engine may return from print() while its
// dialog is still open, and a frame removed then takes the page out from under it.
import { DEFAULT_BRANDING, type PrintBranding } from '../printHeader';
import type { PriceLabelPrefs } from './labelPrefs';
import { priceLabelsHtml, type PriceLabel } from './priceLabelsHtml';

/** Pause between the page's images being ready and the print call. */
export const PRINT_DELAY_MS = 150;
/** The frame goes this long after the print call even when no `afterprint` comes. */
export const FRAME_FALLBACK_MS = 10 * 60_000;

export interface PrintFrameEnv {
  document: Document;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
}

function browserEnv(): PrintFrameEnv {
  return {
    document,
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
  };
}

/** Prints the page in a hidden frame; resolves once the frame is gone. */
export async function printHtmlInFrame(html: string, env: PrintFrameEnv = browserEnv()): Promise<void> {
  const doc = env.document;
  const frame = doc.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.setAttribute('tabindex', '-1');
  frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0;visibility:hidden';
  doc.body.appendChild(frame);
  try {
    const win = frame.contentWindow;
    const inner = frame.contentDocument;
    if (!win || !inner) return;
    inner.open();
    inner.write(html);
    inner.close();
    await Promise.all(Array.from(inner.querySelectorAll('img'), (img) => img.decode().catch(() => undefined)));
    await new Promise<void>((resolve) => env.setTimeout(resolve, PRINT_DELAY_MS));
    await new Promise<void>((resolve) => {
      let fallback: unknown;
      let finished = false;
      const done = () => {
        finished = true;
        env.clearTimeout(fallback);
        win.removeEventListener('afterprint', done);
        resolve();
      };
      win.addEventListener('afterprint', done);
      win.focus();
      win.print();
      if (!finished) fallback = env.setTimeout(done, FRAME_FALLBACK_MS);
    });
  } finally {
    frame.remove();
  }
}

/** Prints the labels; returns at once, the printing happens later and a failure only logs. */
export function printPriceLabels(labels: readonly PriceLabel[], prefs: PriceLabelPrefs, branding: PrintBranding = DEFAULT_BRANDING, env?: PrintFrameEnv): void {
  const html = priceLabelsHtml(labels, prefs, branding);
  void printHtmlInFrame(html, env).catch((e: unknown) => console.warn('[labels] print failed', e));
}
