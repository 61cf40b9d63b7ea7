// @vitest-environment happy-dom
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { QuickSection } from '../../foundation/catalog/quickSections';
import { LanguageProvider } from '../../foundation/i18n';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { QuickPanel } from './QuickPanel';
import { QuickPanelDock } from './QuickPanelDock';
import { QUICK_SECTION_KEY } from './quickLayout';

afterEach(cleanup);
const ru = (ui: preact.ComponentChildren) =>
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      {ui}
    </LanguageProvider>,
  );
const text = (el: Element | null) => el?.textContent?.replace(/\u00a0/g, ' ');
const item = (id: string, name: string, price: number, unit = 'шт'): CatalogItem => ({
  _id: id,
  name,
  unit,
  barcodes: [],
  sellPrice: [{ tierCode: 'retail', value: price }],
});
const items = [item('bread', 'Хлеб', 150), item('bun', 'Булка', 90), item('apples', 'Яблоки', 700, 'кг')];
const byId = new Map(items.map((i) => [i._id, i]));
const itemById = (id: string) => byId.get(id);
const price = (i: CatalogItem) => i.sellPrice[0].value;
const sections: QuickSection[] = [
  { _id: 'bakery', name: 'Выпечка', itemIds: ['bread', 'bun'] },
  { _id: 'gone', name: 'Удалённые', itemIds: ['deleted'] },
  { _id: 'fruit', name: 'Фрукты', itemIds: ['apples'] },
];
const tile = (id: string) => document.querySelector(`[data-item="${id}"]`)!;

describe('the quick-goods dialog', () => {
  const open = (over: Partial<Parameters<typeof QuickPanel>[0]> = {}) => {
    const props = { onPick: vi.fn(), onEdit: vi.fn(), onLayout: vi.fn() };
    ru(<QuickPanel sections={sections} itemById={itemById} price={price} cols={5} font={100} onClose={() => {}} {...props} {...over} />);
    return props;
  };

  it('lists the sections with items, sells at a tap, and goes back', () => {
    const p = open({ onEdit: undefined });
    expect([...document.querySelectorAll('.quick-section')].map(text)).toEqual(['Выпечка2 товаров', 'Фрукты1 товаров']);
    expect(screen.queryByText('Изменить')).toBeNull();
    fireEvent.click(screen.getByText('Выпечка'));
    fireEvent.keyDown(tile('bun'), { key: 'Enter' });
    fireEvent.click(tile('bread'));
    expect(p.onPick.mock.calls.map((c) => c[0].map((i: CatalogItem) => i._id))).toEqual([['bun'], ['bread']]);
    fireEvent.click(screen.getByLabelText('Назад'));
    expect(screen.getByText('Фрукты')).toBeTruthy();
  });

  it('with a selection a tap selects, and the footer adds them in the order chosen', () => {
    const p = open();
    fireEvent.click(screen.getByText('Выпечка'));
    fireEvent.click(screen.getByLabelText('Выбрать: Булка'));
    expect(screen.queryByText('Изменить')).toBeNull();
    fireEvent.click(tile('bread'));
    expect(p.onPick).not.toHaveBeenCalled();
    expect(text(document.querySelector('.quick-footer__sum'))).toBe('Выбрано: 2 · 240 ₸');
    fireEvent.click(screen.getByLabelText('Назад'));
    expect(text(document.querySelector('[data-section="bakery"] .quick-badge'))).toBe('2');
    fireEvent.click(screen.getByText('Добавить в чек (2)'));
    expect(p.onPick.mock.calls[0][0].map((i: CatalogItem) => i._id)).toEqual(['bun', 'bread']);
  });

  it('in edit mode a tap opens the editor and never sells; the layout choices report the new pair', () => {
    const p = open({ initialSection: 'fruit', initialEdit: true });
    expect(screen.getByText('Нажмите на товар, чтобы изменить его в каталоге')).toBeTruthy();
    fireEvent.click(screen.getByLabelText('Яблоки — изменить в каталоге'));
    expect([p.onEdit.mock.calls[0].slice(1), p.onPick.mock.calls.length]).toEqual([['fruit', true], 0]);
    fireEvent.click(screen.getByText('Готово'));
    fireEvent.contextMenu(tile('apples'));
    expect(p.onEdit.mock.calls[1].slice(1)).toEqual(['fruit', false]);
    fireEvent.click(screen.getByRole('button', { name: '3' }));
    fireEvent.click(screen.getByLabelText('Размер букв 120%'));
    expect(p.onLayout.mock.calls).toEqual([
      [3, 100],
      [5, 120],
    ]);
  });

  it('says so when no section has a loaded item', () => {
    open({ sections: [{ _id: 'gone', name: 'Удалённые', itemIds: ['deleted'] }] });
    expect(screen.getByText(/^Быстрых товаров нет/)).toBeTruthy();
  });
});

describe('the docked quick panel', () => {
  const storage = (value: string | null) => {
    const saved: Record<string, string> = {};
    return { saved, getItem: () => value, setItem: (k: string, v: string) => void (saved[k] = v) };
  };

  it('opens the remembered section, sells without taking focus, and remembers a new tab', () => {
    const onPick = vi.fn();
    const s = storage('fruit');
    ru(<QuickPanelDock sections={sections} itemById={itemById} price={price} onPick={onPick} storage={s} />);
    expect(text(tile('apples').querySelector('.quick-tile__price'))).toBe('700 ₸ / кг');
    expect(document.querySelector('.quick-dock__grid')!.getAttribute('data-cols')).toBe('4');
    expect(fireEvent.mouseDown(tile('apples'))).toBe(false);
    fireEvent.click(tile('apples'));
    fireEvent.click(screen.getByRole('tab', { name: 'Выпечка' }));
    expect(screen.getByRole('tab', { name: 'Выпечка' }).getAttribute('aria-selected')).toBe('true');
    fireEvent.click(tile('bun'));
    expect([onPick.mock.calls.map((c) => c[0]._id), s.saved]).toEqual([['apples', 'bun'], { [QUICK_SECTION_KEY]: 'bakery' }]);
  });

  it('edits instead of selling while the toggle is on, and drops edit mode when editing is taken away', () => {
    const onPick = vi.fn();
    const onEdit = vi.fn();
    const one = [sections[0]];
    const { rerender } = ru(<QuickPanelDock sections={one} itemById={itemById} price={price} onPick={onPick} onEdit={onEdit} storage={storage(null)} />);
    expect(screen.queryAllByRole('tab')).toEqual([]);
    fireEvent.click(screen.getByText('Изменить'));
    fireEvent.click(tile('bread'));
    expect([onEdit.mock.calls.length, onPick.mock.calls.length]).toEqual([1, 0]);
    rerender(
      <LanguageProvider lang="ru" setLang={() => {}}>
        <QuickPanelDock sections={one} itemById={itemById} price={price} onPick={onPick} storage={storage(null)} />
      </LanguageProvider>,
    );
    fireEvent.click(tile('bread'));
    expect([onEdit.mock.calls.length, onPick.mock.calls.length, document.querySelector('.quick-dock__tabs')]).toEqual([1, 1, null]);
  });

  it('lays the grid out for its measured size, by the largest section', () => {
    const many = Array.from({ length: 24 }, (_, i) => item(`i${i}`, `Товар ${i}`, 10));
    const lookup = new Map([...items, ...many].map((i) => [i._id, i]));
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(private readonly fn: () => void) {}
        observe() {
          this.fn();
        }
        disconnect() {}
      },
    );
    vi.spyOn(HTMLElement.prototype, 'getBoundingClientRect').mockReturnValue({ width: 1000, height: 600 } as DOMRect);
    try {
      const big: QuickSection[] = [sections[0], { _id: 'many', name: 'Много', itemIds: many.map((i) => i._id) }];
      ru(<QuickPanelDock sections={big} itemById={(id) => lookup.get(id)} price={price} onPick={() => {}} storage={storage(null)} />);
      const grid = document.querySelector<HTMLElement>('.quick-dock__grid')!;
      expect([grid.dataset.cols, grid.style.gridAutoRows, grid.classList.contains('is-large')]).toEqual(['6', '142px', false]);
    } finally {
      vi.unstubAllGlobals();
      vi.restoreAllMocks();
    }
  });

  it('shows the empty text when no section is left', () => {
    ru(<QuickPanelDock sections={[]} itemById={itemById} price={price} onPick={() => {}} storage={storage(null)} />);
    expect(screen.getByText(/^Быстрых товаров нет/)).toBeTruthy();
  });
});
