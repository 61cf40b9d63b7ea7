// What a cashier can reach on the open screen, measured in the real window: every visible control
// of the top dialog (or of the screen when no dialog is open) lies inside the window, clear of the
// on-screen keyboard and inside every box that clips it, and holds its own content; no box
// scrolls sideways. Elements named "in sight" (the current line, the total, Pay) must stand wholly
// visible: not scrolled away, not under the keyboard or another box, and those named so not under
// a toast either. Elements named "sized" keep their heights in a range. A screenshot of each measured screen goes to test-output/.
import { mkdirSync } from 'node:fs';
import { dirname } from 'node:path';
import type { Page } from 'puppeteer-core';

export type FaultKind = 'outside' | 'keyboard' | 'cut' | 'overflow' | 'sideways' | 'covered' | 'missing' | 'size';

export interface LayoutFault {
  kind: FaultKind;
  /** The element, as tag, classes and the start of its text. */
  what: string;
  detail: string;
}

export interface LayoutOptions {
  /** Elements that must stand wholly in sight (a toast, which passes presses through, may lie over them). */
  inSight?: readonly string[];
  /** Elements of those that no toast may lie over either. */
  clearOfToasts?: readonly string[];
  /** Controls the check leaves out (a selector), each with its reason at the call. */
  skip?: string;
  /** Elements whose height must lie in a range: the kit's controls are 36 to 60 px high. */
  sized?: ReadonlyArray<{ selector: string; min: number; max: number }>;
}

/** The kit's button heights. */
export const KIT_CONTROL = { min: 36, max: 60 };

// Scroll offsets are whole pixels while boxes sit at fractions.
const TOLERANCE = 1;

/** Runs in the page. Self-contained: the protocol sends its source text. */
function measure(opts: {
  inSight: string[];
  clearOfToasts: string[];
  skip: string | null;
  sized: Array<{ selector: string; min: number; max: number }>;
  tolerance: number;
}): LayoutFault[] {
  const tol = opts.tolerance;
  const faults: LayoutFault[] = [];
  const vw = document.documentElement.clientWidth;
  const vh = document.documentElement.clientHeight;
  const keyboard = document.querySelector('.vkb:not(.vkb-inline)');
  const kb = keyboard?.getBoundingClientRect() ?? null;
  const overlays = document.querySelectorAll('.modal-overlay');
  const top = overlays.length ? overlays[overlays.length - 1].querySelector('[role="dialog"]') : null;
  const scope: Element = top ?? document.body;
  const style = (el: Element) => getComputedStyle(el);
  const round = (n: number) => Math.round(n);
  const describe = (el: Element) => {
    const cls = typeof el.className === 'string' && el.className ? `.${el.className.trim().split(/\s+/).join('.')}` : '';
    const text = ((el as HTMLElement).innerText ?? '').replace(/\s+/g, ' ').trim().slice(0, 40);
    const label = el.getAttribute('aria-label') ?? el.getAttribute('data-action') ?? '';
    return `${el.tagName.toLowerCase()}${cls}${text ? ` "${text}"` : label ? ` [${label}]` : ''}`;
  };
  const boxText = (r: DOMRect) => `${round(r.left)},${round(r.top)} ${round(r.width)}×${round(r.height)}`;
  const add = (kind: FaultKind, el: Element, detail: string) => faults.push({ kind, what: describe(el), detail });
  const shown = (el: Element) => {
    for (let e: Element | null = el; e; e = e.parentElement) {
      const cs = style(e);
      if (cs.display === 'none' || cs.visibility === 'hidden' || cs.visibility === 'collapse' || Number(cs.opacity) === 0) return false;
    }
    const r = el.getBoundingClientRect();
    return r.width > 0 && r.height > 0;
  };
  const scrolls = (v: string) => v === 'auto' || v === 'scroll';
  /**
   * The box that keeps `el` from view, if any: null when nothing clips it; `{ away }` when a
   * scrolling box holds it out of view (reachable by scrolling); `{ cut }` when a box that does not
   * scroll that way cuts it.
   */
  const clipOf = (el: Element, r: DOMRect): { away: Element } | { cut: Element } | null => {
    for (let n: Element = el; ;) {
      if (style(n).position === 'fixed') return null;
      const a = n.parentElement;
      if (!a || a === document.documentElement) return null;
      const cs = style(a);
      if (cs.overflowX !== 'visible' || cs.overflowY !== 'visible') {
        const ar = a.getBoundingClientRect();
        const left = ar.left + a.clientLeft;
        const topEdge = ar.top + a.clientTop;
        const outX = r.left < left - tol || r.right > left + a.clientWidth + tol;
        const outY = r.top < topEdge - tol || r.bottom > topEdge + a.clientHeight + tol;
        const scrollX = scrolls(cs.overflowX) && a.scrollWidth > a.clientWidth;
        const scrollY = scrolls(cs.overflowY) && a.scrollHeight > a.clientHeight;
        if ((outX && scrollX) || (outY && scrollY)) return { away: a };
        if (outX || outY) return { cut: a };
      }
      n = a;
    }
  };
  const inWindow = (r: DOMRect) => r.left >= -tol && r.top >= -tol && r.right <= vw + tol && r.bottom <= vh + tol;
  const underKeyboard = (el: Element, r: DOMRect) => !!kb && !keyboard!.contains(el) && r.bottom > kb.top + tol && r.top < kb.bottom;

  const CONTROLS = 'button, input:not([type="hidden"]), select, textarea, a[href], [role="tab"], [role="option"], [role="menuitemradio"]';
  const controls = new Set<Element>(scope.querySelectorAll(CONTROLS));
  if (keyboard) for (const key of keyboard.querySelectorAll('button')) controls.add(key);
  for (const el of controls) {
    if (opts.skip && el.matches(opts.skip)) continue;
    if (!shown(el)) continue;
    const r = el.getBoundingClientRect();
    const clip = clipOf(el, r);
    if (clip && 'cut' in clip) add('cut', el, `${boxText(r)} cut by ${describe(clip.cut)}`);
    else if (!clip) {
      if (!inWindow(r)) add('outside', el, `${boxText(r)} in a ${vw}×${vh} window`);
      else if (underKeyboard(el, r)) add('keyboard', el, `${boxText(r)} under the keyboard from ${round(kb!.top)}`);
    }
    // A control's own text and icons stay inside it.
    if (el.tagName !== 'INPUT' && el.tagName !== 'TEXTAREA' && el.tagName !== 'SELECT') {
      if (el.scrollWidth > el.clientWidth + tol || el.scrollHeight > el.clientHeight + tol)
        add('overflow', el, `content ${el.scrollWidth}×${el.scrollHeight} in ${el.clientWidth}×${el.clientHeight}`);
      for (const d of el.querySelectorAll('*')) {
        const cs = style(d);
        if (cs.overflowX !== 'visible' && d.scrollWidth > d.clientWidth + tol) add('overflow', el, `${describe(d)} cut: ${d.scrollWidth} in ${d.clientWidth}`);
      }
    }
  }

  // Nothing scrolls sideways: a sideways bar means something is wider than its place.
  const boxes = [document.documentElement, document.body, ...scope.querySelectorAll('*')];
  for (const a of boxes) {
    if (!shown(a)) continue;
    const cs = style(a);
    const page = a === document.documentElement || a === document.body;
    if ((page || scrolls(cs.overflowX)) && a.scrollWidth > a.clientWidth + tol) add('sideways', a, `content ${a.scrollWidth} wide in ${a.clientWidth}`);
  }

  const covers = [...document.querySelectorAll('.toasts .toast')].filter(shown).map((el) => el.getBoundingClientRect());
  for (const sel of opts.inSight) {
    const el = document.querySelector(sel);
    if (!el || !shown(el)) {
      faults.push({ kind: 'missing', what: sel, detail: 'not shown' });
      continue;
    }
    const r = el.getBoundingClientRect();
    const clip = clipOf(el, r);
    if (clip) add('cut', el, `${boxText(r)} ${'cut' in clip ? 'cut' : 'scrolled away'} by ${describe('cut' in clip ? clip.cut : clip.away)}`);
    else if (!inWindow(r)) add('outside', el, `${boxText(r)} in a ${vw}×${vh} window`);
    else if (kb && r.bottom > kb.top + tol) add('keyboard', el, `${boxText(r)} under the keyboard from ${round(kb.top)}`);
    if (opts.clearOfToasts.includes(sel))
      for (const c of covers)
        if (r.bottom > c.top + tol && r.top < c.bottom - tol && r.right > c.left && r.left < c.right)
          add('covered', el, `${boxText(r)} under a toast at ${boxText(c)}`);
    // Near its top and bottom edges the element itself is what a press meets: no sticky head or
    // other box lies over it (toasts are dealt with above).
    for (const y of [r.top + 3, r.bottom - 3]) {
      const hit = document.elementFromPoint(r.left + r.width / 2, y);
      if (hit && hit !== el && !el.contains(hit) && !hit.closest('.toasts')) add('covered', el, `${boxText(r)} under ${describe(hit)} at y ${round(y)}`);
    }
  }
  for (const { selector, min, max } of opts.sized) {
    const all = [...document.querySelectorAll(selector)].filter(shown);
    if (all.length === 0) faults.push({ kind: 'missing', what: selector, detail: 'not shown' });
    for (const el of all) {
      const h = el.getBoundingClientRect().height;
      if (h < min - tol || h > max + tol) add('size', el, `${round(h)} px high, not ${min}–${max}`);
    }
  }
  return faults;
}

/** The faults of the screen as it stands. */
export function layoutFaults(page: Page, opts: LayoutOptions = {}): Promise<LayoutFault[]> {
  return page.evaluate(measure, {
    inSight: [...(opts.inSight ?? [])],
    clearOfToasts: [...(opts.clearOfToasts ?? [])],
    skip: opts.skip ?? null,
    sized: [...(opts.sized ?? [])],
    tolerance: TOLERANCE,
  });
}

/** A fault list as lines a failing test prints. */
export function faultText(faults: readonly LayoutFault[]): string {
  return faults.map((f) => `${f.kind}: ${f.what} — ${f.detail}`).join('\n');
}

/** Waits until nothing moves over two frames: dialogs rise and fade, keyboards scroll fields. */
export async function settled(page: Page): Promise<void> {
  await page.waitForFunction(
    () => {
      const seen = window as unknown as { lastLayout?: string };
      const shot = [...document.querySelectorAll('.modal, .vkb, .toast, .zoziz, .login-screen, .setup-screen')]
        .map((el) => {
          const r = el.getBoundingClientRect();
          return `${r.left},${r.top},${r.width},${r.height}`;
        })
        .join('|');
      const scroll = [...document.querySelectorAll('*')]
        .filter((el) => el.scrollTop > 0)
        .map((el) => el.scrollTop)
        .join(',');
      const now = `${shot}#${scroll}#${document.getAnimations().filter((a) => a.playState === 'running').length}`;
      // A dialog or toast still fading in is not the screen the cashier works with.
      const risen = [...document.querySelectorAll('.modal-overlay, .modal, .toast')].every((el) => getComputedStyle(el).opacity === '1');
      const still = risen && seen.lastLayout === now;
      seen.lastLayout = now;
      return still;
    },
    { polling: 'raf', timeout: 15_000 },
  );
}

/** Writes the screenshot to `file` (a path under test-output) and answers the screen's faults. */
export async function screenFaults(page: Page, file: string, opts: LayoutOptions = {}): Promise<LayoutFault[]> {
  await settled(page);
  mkdirSync(dirname(file), { recursive: true });
  await page.screenshot({ path: file as `${string}.png` });
  return layoutFaults(page, opts);
}
