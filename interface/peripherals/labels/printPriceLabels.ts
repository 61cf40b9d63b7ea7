// Prints a page of labels from an invisible frame through the web view's print dialog.
// In a browser the frame stays until the dialog reports `afterprint`: the engine may return from
// print() while its dialog is still open, and a frame removed then takes the page out from under
// it. In the desktop shell print() returns at once and `afterprint` says nothing: the frame is
// marked with a job number, the shell prints that frame's document from a view of its own, and
// its "print-finished" event tells how the job ended (printed, cancelled or failed).
import { isDesktop, listen } from '../../foundation/platform';
import { DEFAULT_BRANDING, type PrintBranding } from '../printHeader';
import type { PriceLabelPrefs } from './labelPrefs';
import { priceLabelsHtml, type PriceLabel } from './priceLabelsHtml';

/** Pause between the page's images being ready and the print call. */
export const PRINT_DELAY_MS = 150;
/** In a browser the frame goes this long after the print call even when no `afterprint` comes. */
export const FRAME_FALLBACK_MS = 10 * 60_000;
/** The shell's event at the end of a print job. */
export const PRINT_FINISHED = 'print-finished';
/** The attribute that marks the frame the shell prints; its value is the job. */
export const PRINT_JOB_ATTRIBUTE = 'data-print-job';

/** How printing ended. A browser tells no more than that its dialog closed: "printed". */
export type PrintReport = { outcome: 'printed' | 'cancelled' } | { outcome: 'failed'; error: string };

/** What the shell sends at the end of a job. */
export interface ShellPrintFinished {
  job: string;
  outcome: string;
  error?: string;
}

export interface PrintFrameEnv {
  document: Document;
  setTimeout: (fn: () => void, ms: number) => unknown;
  clearTimeout: (handle: unknown) => void;
  /** The desktop shell's print reports; absent in a browser. */
  onPrintFinished?: (handler: (report: ShellPrintFinished) => void) => Promise<() => Promise<void>>;
}

function browserEnv(): PrintFrameEnv {
  return {
    document,
    setTimeout: (fn, ms) => setTimeout(fn, ms),
    clearTimeout: (h) => clearTimeout(h as ReturnType<typeof setTimeout>),
    onPrintFinished: isDesktop() ? (handler) => listen<ShellPrintFinished>(PRINT_FINISHED, handler) : undefined,
  };
}

let lastJob = 0;

function reportOf(shell: ShellPrintFinished): PrintReport {
  if (shell.outcome === 'printed' || shell.outcome === 'cancelled') return { outcome: shell.outcome };
  return { outcome: 'failed', error: shell.error ?? '' };
}

/** Until the browser's dialog is over: `afterprint`, or the long fallback. */
function browserPrint(win: Window, env: PrintFrameEnv): Promise<PrintReport> {
  return new Promise((resolve) => {
    let fallback: unknown;
    let finished = false;
    const done = () => {
      finished = true;
      env.clearTimeout(fallback);
      win.removeEventListener('afterprint', done);
      resolve({ outcome: 'printed' });
    };
    win.addEventListener('afterprint', done);
    win.focus();
    win.print();
    if (!finished) fallback = env.setTimeout(done, FRAME_FALLBACK_MS);
  });
}

/** Until the shell reports the frame's job. */
async function shellPrint(frame: HTMLIFrameElement, win: Window, onFinished: NonNullable<PrintFrameEnv['onPrintFinished']>): Promise<PrintReport> {
  const job = String(++lastJob);
  let report!: (r: PrintReport) => void;
  const reported = new Promise<PrintReport>((resolve) => (report = resolve));
  const stop = await onFinished((r) => {
    if (r.job === job) report(reportOf(r));
  });
  try {
    frame.setAttribute(PRINT_JOB_ATTRIBUTE, job);
    win.focus();
    win.print();
    return await reported;
  } finally {
    await stop().catch(() => undefined);
  }
}

/** Prints the page in a hidden frame; resolves once the frame is gone, with how printing ended. */
export async function printHtmlInFrame(html: string, env: PrintFrameEnv = browserEnv()): Promise<PrintReport> {
  const doc = env.document;
  const frame = doc.createElement('iframe');
  frame.setAttribute('aria-hidden', 'true');
  frame.setAttribute('tabindex', '-1');
  frame.style.cssText = 'position:fixed;right:0;bottom:0;width:0;height:0;border:0;visibility:hidden';
  doc.body.appendChild(frame);
  try {
    const win = frame.contentWindow;
    const inner = frame.contentDocument;
    if (!win || !inner) return { outcome: 'failed', error: 'no frame to print from' };
    inner.open();
    inner.write(html);
    inner.close();
    await Promise.all(Array.from(inner.querySelectorAll('img'), (img) => img.decode().catch(() => undefined)));
    await new Promise<void>((resolve) => env.setTimeout(resolve, PRINT_DELAY_MS));
    return await (env.onPrintFinished ? shellPrint(frame, win, env.onPrintFinished) : browserPrint(win, env));
  } finally {
    frame.remove();
  }
}

/** Prints the labels; returns at once, with how printing ended once it has. */
export async function printPriceLabels(
  labels: readonly PriceLabel[],
  prefs: PriceLabelPrefs,
  branding: PrintBranding = DEFAULT_BRANDING,
  env?: PrintFrameEnv,
): Promise<PrintReport> {
  try {
    const report = await printHtmlInFrame(priceLabelsHtml(labels, prefs, branding), env);
    if (report.outcome === 'failed') console.warn('[labels] print failed', report.error);
    return report;
  } catch (e) {
    console.warn('[labels] print failed', e);
    return { outcome: 'failed', error: e instanceof Error ? e.message : String(e) };
  }
}
