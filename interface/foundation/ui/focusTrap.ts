// Keeping Tab and Shift+Tab inside the top dialog.

const FOCUSABLE = [
  'button:not([disabled])',
  '[href]',
  'input:not([disabled]):not([type="hidden"])',
  'select:not([disabled])',
  'textarea:not([disabled])',
  '[tabindex]:not([tabindex="-1"])',
].join(',');

/** The focusable elements of a box that are rendered (have a layout box), in document order. */
export function focusableIn(box: Element): HTMLElement[] {
  return [...box.querySelectorAll<HTMLElement>(FOCUSABLE)].filter((el) => el.getClientRects().length > 0);
}

/**
 * Where Tab (or Shift+Tab) must move the focus, or null to let the browser move it.
 * `items` are the dialog's focusable elements, `box` the dialog box, `active` the focused element.
 */
export function tabTarget<T>(items: readonly T[], box: T, active: T | null, inside: boolean, shift: boolean): T | null {
  if (items.length === 0) return box;
  const first = items[0];
  const last = items[items.length - 1];
  if (!inside || (shift && (active === first || active === box))) return shift ? last : first;
  if (!shift && active === last) return first;
  return null;
}
