// The quick-goods dialog: sections, then a grid of tiles that sell at a tap, collect a
// selection to add together, or open the item editor in edit mode.
import { useLayoutEffect, useMemo, useRef, useState } from 'preact/hooks';
import type { QuickSection } from '../../foundation/catalog/quickSections';
import { useTranslator } from '../../foundation/i18n';
import { IconChevronLeft } from '../../foundation/ui/icons';
import { Modal } from '../../foundation/ui/Modal';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { formatMoney } from '../../foundation/values/formatting';
import { round2 } from '../../foundation/values/rounding';
import { quickColsOptions, quickFontOptions } from '../../foundation/values/settings';
import { shownSections } from './quickLayout';
import './quick.css';

type Cols = (typeof quickColsOptions)[number];
type Font = (typeof quickFontOptions)[number];

export interface QuickPanelProps {
  sections: readonly QuickSection[];
  itemById(id: string): CatalogItem | undefined;
  price(item: CatalogItem): number;
  cols: Cols;
  font: Font;
  onLayout(cols: Cols, font: Font): void;
  onPick(items: CatalogItem[]): void;
  onEdit?(item: CatalogItem, sectionId: string, editMode: boolean): void;
  initialSection?: string;
  initialEdit?: boolean;
  onClose(): void;
}

export function QuickPanel(props: QuickPanelProps) {
  const { itemById, price, cols, font, onLayout, onPick, onEdit, onClose } = props;
  const t = useTranslator();
  const shown = useMemo(() => shownSections(props.sections, itemById), [props.sections, itemById]);
  const [sectionId, setSectionId] = useState<string | null>(props.initialSection ?? null);
  const [selected, setSelected] = useState<string[]>([]);
  const [editOn, setEditOn] = useState(props.initialEdit === true);
  const listScroll = useRef(0);
  const scroller = useRef<HTMLDivElement>(null);
  const section = shown.find((s) => s._id === sectionId) ?? null;
  const editing = !!onEdit && editOn && selected.length === 0;

  // A section opens at the top; the list comes back where it was left.
  const openId = section?._id;
  useLayoutEffect(() => {
    if (scroller.current) scroller.current.scrollTop = openId !== undefined ? 0 : listScroll.current;
  }, [openId]);

  const toggle = (id: string) => setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
  const open = (id: string) => {
    listScroll.current = scroller.current?.scrollTop ?? 0;
    setSectionId(id);
  };
  const tap = (item: CatalogItem) => {
    if (editing && section) onEdit!(item, section._id, true);
    else if (selected.length) toggle(item._id);
    else onPick([item]);
  };
  const picked = selected.map((id) => itemById(id)).filter((i): i is CatalogItem => i !== undefined);

  const title = section ? (
    <span class="quick-title">
      <button type="button" class="btn ghost icon" aria-label={t('back')} title={t('back')} onClick={() => setSectionId(null)}>
        <IconChevronLeft />
      </button>
      {section.name}
    </span>
  ) : (
    t('quickTitle')
  );

  let footer = null;
  if (selected.length) {
    footer = (
      <div class="quick-footer">
        <span class="quick-footer__sum">
          {t('selectedCount', { n: selected.length })} · {formatMoney(round2(picked.reduce((s, i) => s + price(i), 0)))}
        </span>
        <button type="button" class="btn" onClick={() => setSelected([])}>
          {t('clear')}
        </button>
        <button type="button" class="btn primary" data-action="add-selected" onClick={() => onPick(picked)}>
          {t('addSelected', { n: selected.length })}
        </button>
      </div>
    );
  } else if (editing) {
    footer = (
      <div class="quick-footer">
        <span class="quick-footer__sum">{t('quickEditHint')}</span>
        <button type="button" class="btn primary" onClick={() => setEditOn(false)}>
          {t('quickEditDone')}
        </button>
      </div>
    );
  }

  return (
    <Modal title={title} onClose={onClose} width={960} className="quick-modal" footer={footer}>
      <div class="quick-panel" style={{ '--quick-cols': String(cols), '--quick-font': String(font / 100) }}>
        <div class="quick-tools">
          {onEdit && selected.length === 0 && (
            <button type="button" class={editOn ? 'btn sm primary' : 'btn sm'} aria-pressed={editOn} onClick={() => setEditOn(!editOn)}>
              {t('quickEdit')}
            </button>
          )}
          <span class="quick-tools__group" role="group" aria-label={t('quickCols')}>
            {t('quickCols')}
            {quickColsOptions.map((c) => (
              <button key={c} type="button" class={c === cols ? 'btn sm primary' : 'btn sm'} aria-pressed={c === cols} onClick={() => onLayout(c, font)}>
                {c}
              </button>
            ))}
          </span>
          <span class="quick-tools__group" role="group" aria-label={t('quickFont')}>
            {t('quickFont')}
            {quickFontOptions.map((f) => (
              <button
                key={f}
                type="button"
                class={f === font ? 'btn sm primary' : 'btn sm'}
                aria-pressed={f === font}
                aria-label={`${t('quickFont')} ${f}%`}
                style={{ fontSize: `${(16 * f) / 100}px` }}
                onClick={() => onLayout(cols, f)}
              >
                A
              </button>
            ))}
          </span>
        </div>
        <div class="quick-scroll" ref={scroller}>
          {shown.length === 0 && <div class="quick-empty">{t('quickEmpty')}</div>}
          {!section && shown.length > 0 && (
            <div class="quick-sections">
              {shown.map((s) => {
                const count = s.items.filter((i) => selected.includes(i._id)).length;
                return (
                  <button key={s._id} type="button" class="quick-section" data-section={s._id} onClick={() => open(s._id)}>
                    <b>{s.name}</b>
                    <small>{t('itemsCount', { n: s.items.length })}</small>
                    {count > 0 && <span class="quick-badge">{count}</span>}
                  </button>
                );
              })}
            </div>
          )}
          {section && (
            <div class="quick-grid">
              {section.items.map((item) => {
                const on = selected.includes(item._id);
                return (
                  <div
                    key={item._id}
                    role="button"
                    tabIndex={0}
                    class={`quick-tile${on ? ' is-selected' : ''}${editing ? ' is-editing' : ''}`}
                    data-item={item._id}
                    aria-label={editing ? t('quickEditItem', { name: item.name }) : item.name}
                    onClick={() => tap(item)}
                    onKeyDown={(e) => {
                      if (e.target !== e.currentTarget || (e.key !== 'Enter' && e.key !== ' ')) return;
                      e.preventDefault();
                      tap(item);
                    }}
                    onContextMenu={(e) => {
                      if (!onEdit) return;
                      e.preventDefault();
                      onEdit(item, section._id, editing);
                    }}
                  >
                    {editing && (
                      <span class="quick-tile__pen" aria-hidden="true">
                        ✎
                      </span>
                    )}
                    <b class="quick-tile__name">{item.name}</b>
                    <span class="quick-tile__price">{formatMoney(price(item))}</span>
                    <button
                      type="button"
                      class={`quick-tile__check${on ? ' is-on' : ''}`}
                      aria-label={t('selectItem', { name: item.name })}
                      aria-pressed={on}
                      onClick={(e) => {
                        e.stopPropagation();
                        toggle(item._id);
                      }}
                      onKeyDown={(e) => e.stopPropagation()}
                    >
                      ✓
                    </button>
                  </div>
                );
              })}
            </div>
          )}
        </div>
      </div>
    </Modal>
  );
}
