// The quick-goods panel docked beside the cart: one section's tiles, laid out to fill the
// measured grid, and a row of section tabs. A tap sells without taking the search field's focus.
import { useEffect, useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { QuickSection } from '../../foundation/catalog/quickSections';
import { useTranslator } from '../../foundation/i18n';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { formatMoney } from '../../foundation/values/formatting';
import { isMeasuredUnit } from '../../foundation/values/units';
import {
  LARGE_TILE_HEIGHT,
  UNMEASURED_LAYOUT,
  currentSection,
  quickTileLayout,
  rememberSection,
  shownSections,
  type SectionStorage,
  type TileLayout,
} from './quickLayout';
import './quick.css';

export interface QuickPanelDockProps {
  sections: readonly QuickSection[];
  itemById(id: string): CatalogItem | undefined;
  price(item: CatalogItem): number;
  onPick(item: CatalogItem): void;
  onEdit?(item: CatalogItem): void;
  /** The browser storage by default. */
  storage?: SectionStorage | null;
}

export function QuickPanelDock({ sections, itemById, price, onPick, onEdit, storage }: QuickPanelDockProps) {
  const t = useTranslator();
  const shown = useMemo(() => shownSections(sections, itemById), [sections, itemById]);
  const [chosen, setChosen] = useState(() => currentSection(shown, storage)?._id ?? null);
  const section = shown.find((s) => s._id === chosen) ?? shown[0] ?? null;
  const [editOn, setEditOn] = useState(false);
  const [layout, setLayout] = useState<TileLayout>(UNMEASURED_LAYOUT);
  const grid = useRef<HTMLDivElement>(null);
  const largest = shown.reduce((n, s) => Math.max(n, s.items.length), 0);
  const editing = !!onEdit && editOn;

  const editable = !!onEdit;
  useEffect(() => {
    if (!editable) setEditOn(false);
  }, [editable]);

  const sectionId = section?._id;
  useLayoutEffect(() => {
    if (grid.current) grid.current.scrollTop = 0;
  }, [sectionId]);

  const hasSection = section !== null;
  useEffect(() => {
    const el = grid.current;
    if (!el || typeof ResizeObserver !== 'function') return;
    const measure = () => {
      const { width, height } = el.getBoundingClientRect();
      if (width > 0 && height > 0) setLayout(quickTileLayout(largest, width, height));
    };
    const ro = new ResizeObserver(measure);
    ro.observe(el);
    return () => ro.disconnect();
  }, [largest, hasSection]);

  if (!section) return <div class="quick-dock quick-empty">{t('quickEmpty')}</div>;

  const choose = (id: string) => {
    setChosen(id);
    rememberSection(id, storage);
  };
  const tabs = shown.length > 1 || !!onEdit;

  return (
    <div class="quick-dock">
      <div
        ref={grid}
        class={`quick-dock__grid${layout.tileHeight >= LARGE_TILE_HEIGHT ? ' is-large' : ''}`}
        style={{ gridTemplateColumns: `repeat(${layout.cols}, minmax(0, 1fr))`, gridAutoRows: `${layout.tileHeight}px` }}
        data-cols={layout.cols}
      >
        {section.items.map((item) => (
          <button
            key={item._id}
            type="button"
            class={`quick-tile${editing ? ' is-editing' : ''}`}
            data-item={item._id}
            aria-label={editing ? t('quickEditItem', { name: item.name }) : undefined}
            onMouseDown={(e) => e.preventDefault()}
            onClick={() => (editing ? onEdit!(item) : onPick(item))}
            onContextMenu={(e) => {
              if (!onEdit) return;
              e.preventDefault();
              onEdit(item);
            }}
          >
            {editing && (
              <span class="quick-tile__pen" aria-hidden="true">
                ✎
              </span>
            )}
            <b class="quick-tile__name">{item.name}</b>
            <span class="quick-tile__price">
              {formatMoney(price(item))}
              {isMeasuredUnit(item.unit) ? ` / ${item.unit}` : ''}
            </span>
          </button>
        ))}
      </div>
      {tabs && (
        <div
          class="quick-dock__tabs"
          role="tablist"
          aria-label={t('quickTitle')}
          onWheel={(e) => {
            if (e.deltaY === 0 || Math.abs(e.deltaX) > Math.abs(e.deltaY)) return;
            e.currentTarget.scrollLeft += e.deltaY;
            e.preventDefault();
          }}
        >
          {shown.length > 1 &&
            shown.map((s) => (
              <button
                key={s._id}
                type="button"
                role="tab"
                aria-selected={s._id === section._id}
                class={`quick-tab${s._id === section._id ? ' is-current' : ''}`}
                onMouseDown={(e) => e.preventDefault()}
                onClick={() => choose(s._id)}
              >
                {s.name}
              </button>
            ))}
          {onEdit && (
            <button type="button" class={editOn ? 'btn sm primary' : 'btn sm'} aria-pressed={editOn} onClick={() => setEditOn(!editOn)}>
              {t(editOn ? 'quickEditDone' : 'quickEdit')}
            </button>
          )}
        </div>
      )}
    </div>
  );
}
