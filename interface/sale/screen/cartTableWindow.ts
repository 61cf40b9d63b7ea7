// The cart table's geometry: fixed row heights, and from 80 lines on a virtual window of rows so
// a long receipt scrolls and repaints as fast as a short one. Pure, so it is tested with tables.

export const ROW_HEIGHT = 61;
export const QUICK_ROW_HEIGHT = 92;
export const HEADER_HEIGHT = 37;
/** From this many lines on only the rows near the view are rendered. */
export const VIRTUAL_FROM = 80;
/** Rows rendered beyond each edge of the view. */
const OVERSCAN = 8;
/** The window moves in steps of this many rows, so a small scroll renders nothing new. */
const STEP_ROWS = 4;
/** A view this close to the bottom counts as scrolled to the bottom. */
const BOTTOM_SLACK = 2;

export interface TableGeometry {
  rowHeight: number;
  headerHeight: number;
}

export const geometryFor = (quick: boolean): TableGeometry =>
  quick ? { rowHeight: QUICK_ROW_HEIGHT, headerHeight: 0 } : { rowHeight: ROW_HEIGHT, headerHeight: HEADER_HEIGHT };

export interface RowRange {
  virtual: boolean;
  /** First rendered row and one past the last. */
  first: number;
  end: number;
  /** Heights of the spacer rows that keep the scroll height. */
  before: number;
  after: number;
}

/** The rendered part of the table: which rows, from the scroll position it was last told. */
export class CartTableWindow {
  private top = 0;
  private height = 0;

  constructor(private readonly geometry: TableGeometry) {}

  /** A scroll or resize; true when the window moved and the rows must be rendered again. */
  view(scrollTop: number, clientHeight: number): boolean {
    const step = STEP_ROWS * this.geometry.rowHeight;
    const top = Math.floor(Math.max(0, scrollTop) / step) * step;
    if (top === this.top && clientHeight === this.height) return false;
    this.top = top;
    this.height = clientHeight;
    return true;
  }

  range(lines: number): RowRange {
    if (lines < VIRTUAL_FROM) return { virtual: false, first: 0, end: lines, before: 0, after: 0 };
    const { rowHeight, headerHeight } = this.geometry;
    const first = Math.max(0, Math.floor(Math.max(0, this.top - headerHeight) / rowHeight) - OVERSCAN);
    const end = Math.max(first, Math.min(lines, Math.ceil((this.top + this.height) / rowHeight) + OVERSCAN));
    return { virtual: true, first, end, before: first * rowHeight, after: (lines - end) * rowHeight };
  }
}

export interface ScrollBox {
  scrollTop: number;
  clientHeight: number;
  scrollHeight: number;
}

/**
 * Where to scroll so the row at `index` is seen: the last row → the bottom; a row above the view
 * → its top; below → its bottom (plus the header) at the view's bottom; null when already seen.
 */
export function scrollForRow(index: number, count: number, box: ScrollBox, geometry: TableGeometry, measuredHeader?: number): number | null {
  if (index < 0 || index >= count) return null;
  if (index === count - 1) {
    const bottom = Math.max(0, box.scrollHeight - box.clientHeight);
    return Math.abs(box.scrollTop - bottom) < 1 ? null : bottom;
  }
  const header = geometry.headerHeight === 0 ? 0 : (measuredHeader ?? geometry.headerHeight);
  const rowTop = index * geometry.rowHeight;
  if (rowTop < box.scrollTop) return rowTop;
  const rowBottom = rowTop + geometry.rowHeight + header;
  if (rowBottom > box.scrollTop + box.clientHeight) return rowBottom - box.clientHeight;
  return null;
}

export const atBottom = (box: ScrollBox): boolean => box.scrollHeight - box.clientHeight - box.scrollTop <= BOTTOM_SLACK;
