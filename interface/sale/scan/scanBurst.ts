// Keyboard-wedge scans outside text fields, by the scan timing rule of the burst tracker: the
// window listener applies it where the sale screen wants it.
import { ScanBurst } from '../../foundation/input/scanBurst';

const NOT_TEXT_INPUTS = new Set(['checkbox', 'radio', 'button', 'submit', 'reset', 'range', 'color', 'file']);

/** An element a key press types into. */
export function isTextEntryElement(el: Element | null): boolean {
  if (!el) return false;
  const tag = el.tagName;
  if (tag === 'INPUT') return !NOT_TEXT_INPUTS.has(((el as HTMLInputElement).type || 'text').toLowerCase());
  if (tag === 'TEXTAREA' || tag === 'SELECT') return true;
  return (el as HTMLElement).isContentEditable === true;
}

export interface ScanBurstOptions {
  now(): number;
  /** The open dialog's kind, or null. */
  dialog(): string | null;
  isSearchField(el: Element | null): boolean;
  closeDialog(): void;
  onScan(code: string): void;
  focusSearch(): void;
}

/** Dialogs during which a scan still goes to the sale (it closes them). */
const SCAN_THROUGH_DIALOGS = new Set(['newName', 'qr', 'pickBarcode']);

/** The two window listeners, one per case, each with its own run; answers the remover. */
export function installScanBurstListener(target: Window, opts: ScanBurstOptions): () => void {
  const inDialog = new ScanBurst();
  const outside = new ScanBurst();
  const take = (e: KeyboardEvent) => {
    e.preventDefault();
    e.stopPropagation();
  };
  const onDialogKey = (e: KeyboardEvent) => {
    const dialog = opts.dialog();
    if (!dialog || !SCAN_THROUGH_DIALOGS.has(dialog)) return;
    const code = inDialog.key(e, opts.now());
    if (code === null) return;
    take(e);
    opts.closeDialog();
    opts.onScan(code);
  };
  const onWindowKey = (e: KeyboardEvent) => {
    if (opts.dialog()) return;
    const focused = target.document.activeElement;
    if (opts.isSearchField(focused) || isTextEntryElement(focused)) {
      outside.reset();
      return;
    }
    if (e.ctrlKey || e.metaKey || e.altKey) return;
    const code = outside.key(e, opts.now());
    if (code === null) return;
    take(e);
    opts.onScan(code);
    opts.focusSearch();
  };
  target.addEventListener('keydown', onDialogKey, true);
  target.addEventListener('keydown', onWindowKey);
  return () => {
    target.removeEventListener('keydown', onDialogKey, true);
    target.removeEventListener('keydown', onWindowKey);
  };
}
