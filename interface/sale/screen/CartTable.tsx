// The cart table: a header with the cancel-receipt button, the rows, and from 80 lines on only
// the rows near the view between two spacers. Keeps the current row in view when the cart asks,
// and stays at the bottom when the view shrinks while it was there.
import type { ComponentChildren } from 'preact';
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { CartLineRow, type LineActionName } from '../cart/CartLineRow';
import type { SaleLine } from '../../domain/saleRecords';
import { CartTableWindow, atBottom, geometryFor, scrollForRow } from './cartTableWindow';

export interface CartTableProps {
  lines: readonly SaleLine[];
  currentKey: string | null;
  scroll: { key: string; seq: number } | null;
  quick: boolean;
  canDelete: boolean;
  discOf(key: string): number;
  onAction(action: LineActionName, line: SaleLine): void;
  /** The header's last cell: the cancel-receipt button. */
  headerEnd?: ComponentChildren;
}

export function CartTable({ lines, currentKey, scroll, quick, canDelete, discOf, onAction, headerEnd }: CartTableProps) {
  const t = useTranslator();
  const box = useRef<HTMLDivElement>(null);
  const header = useRef<HTMLDivElement>(null);
  const geometry = useMemo(() => geometryFor(quick), [quick]);
  const view = useMemo(() => new CartTableWindow(geometry), [geometry]);
  const [, repaint] = useState(0);
  const wasAtBottom = useRef(true);
  const range = view.range(lines.length);
  const linesNow = useRef(lines);
  linesNow.current = lines;
  const currentNow = useRef(currentKey);
  currentNow.current = currentKey;

  useLayoutEffect(() => {
    const el = box.current!;
    let frame = 0;
    const measure = () => {
      frame = 0;
      if (view.view(el.scrollTop, el.clientHeight)) repaint((n) => n + 1);
      wasAtBottom.current = atBottom(el);
    };
    const onScroll = () => {
      if (frame === 0) frame = requestAnimationFrame(measure);
    };
    let lastHeight = el.clientHeight;
    const resize = new ResizeObserver(() => {
      // A view that shrinks (the on-screen keyboard opened) stays at the bottom when it was there,
      // else keeps the current line in what is left of it.
      if (el.clientHeight < lastHeight) {
        if (wasAtBottom.current) el.scrollTop = el.scrollHeight;
        else {
          const all = linesNow.current;
          const to = scrollForRow(
            all.findIndex((l) => l.key === currentNow.current),
            all.length,
            el,
            geometry,
            header.current?.offsetHeight,
          );
          if (to !== null) el.scrollTop = to;
        }
      }
      lastHeight = el.clientHeight;
      measure();
    });
    resize.observe(el);
    measure();
    el.addEventListener('scroll', onScroll, { passive: true });
    return () => {
      el.removeEventListener('scroll', onScroll);
      resize.disconnect();
      if (frame !== 0) cancelAnimationFrame(frame);
    };
  }, [view, geometry]);

  useLayoutEffect(() => {
    if (!scroll) return;
    const el = box.current!;
    const all = linesNow.current;
    const index = all.findIndex((l) => l.key === scroll.key);
    const to = scrollForRow(index, all.length, el, geometry, header.current?.offsetHeight);
    if (to !== null) el.scrollTop = to;
    if (view.view(el.scrollTop, el.clientHeight)) repaint((n) => n + 1);
    wasAtBottom.current = atBottom(el);
    // Only a new request scrolls: the cart hands the same request object until it makes another.
  }, [scroll, geometry, view]);

  const rows = [];
  for (let i = range.first; i < range.end; i++) {
    const line = lines[i];
    rows.push(
      <CartLineRow key={line.key} line={line} no={i + 1} isLast={line.key === currentKey} canDelete={canDelete} disc={discOf(line.key)} onAction={onAction} />,
    );
  }
  return (
    <div class={quick ? 'cart-table is-quick' : 'cart-table'} ref={box} data-lines={lines.length} data-virtual={range.virtual ? '1' : undefined}>
      {!quick && (
        <div class="cart-head" ref={header}>
          <span>{t('colNo')}</span>
          <span>{t('colName')}</span>
          <span class="cart-head__qty">{t('colQty')}</span>
          <span class="cart-head__price">{t('colPrice')}</span>
          <span class="cart-head__sum">{t('colSum')}</span>
          <span class="cart-head__end">{headerEnd}</span>
        </div>
      )}
      {range.before > 0 && <div class="cart-spacer" style={{ height: `${range.before}px` }} />}
      {rows}
      {range.after > 0 && <div class="cart-spacer" style={{ height: `${range.after}px` }} />}
    </div>
  );
}
