// The held-carts list, the quick-goods dialog and the docked quick panel mounted alone into the
// real window by their end-to-end test, in Russian. The test picks the view with
// `window.showHeldQuick(name)`.
import { render } from 'preact';
import '../../assets/styles/index.css';
import type { QuickSection } from '../../foundation/catalog/quickSections';
import { LanguageProvider } from '../../foundation/i18n';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { HeldCartsDialog } from '../../sale/held/HeldCartsDialog';
import type { HeldCart } from '../../domain/heldCart';
import { QuickPanel } from '../../sale/quick/QuickPanel';
import { QuickPanelDock } from '../../sale/quick/QuickPanelDock';
import type { SaleLine } from '../../domain/saleRecords';

const line = (name: string, price: number, qty = 1, unit = 'шт'): SaleLine => ({ key: name, itemId: name, name, unit, price, qty, addedAt: 0 });
const held: HeldCart[] = [
  {
    id: 'h1',
    createdAt: '2026-05-01T04:12:00.000Z',
    cashierName: 'Айгүл',
    priceTierCode: 'retail',
    lines: [line('Хлеб белый', 180, 2), line('Молоко 3,2% 1 л', 520), line('Чай Пиала 100 пак.', 1450), line('Сахар', 650, 1.5, 'кг')],
  },
  { id: 'h2', createdAt: '2026-05-01T05:47:00.000Z', cashierName: 'Ерлан', priceTierCode: 'opt', lines: [line('Кофе Жардин 95 г', 2890)] },
];
const names = [
  'Батон нарезной',
  'Лепёшка тандырная',
  'Булочка с маком',
  'Хлеб бородинский',
  'Круассан',
  'Самса',
  'Беляш',
  'Пирожок с картошкой',
  'Баурсак 10 шт',
  'Чебурек',
  'Кекс',
  'Ватрушка',
];
const items: CatalogItem[] = [
  ...names.map((name, i) => ({ _id: `b${i}`, name, unit: 'шт', barcodes: [], sellPrice: [{ tierCode: 'retail', value: 150 + i * 40 }] })),
  { _id: 'f1', name: 'Яблоки апорт', unit: 'кг', barcodes: [], sellPrice: [{ tierCode: 'retail', value: 890 }] },
  { _id: 'f2', name: 'Бананы', unit: 'кг', barcodes: [], sellPrice: [{ tierCode: 'retail', value: 1190 }] },
];
const byId = new Map(items.map((i) => [i._id, i]));
const sections: QuickSection[] = [
  { _id: 'bakery', name: 'Выпечка', itemIds: names.map((_, i) => `b${i}`) },
  { _id: 'fruit', name: 'Фрукты', itemIds: ['f1', 'f2'] },
  { _id: 'coffee', name: 'Кофе', itemIds: ['deleted'] },
];
const itemById = (id: string) => byId.get(id);
const price = (i: CatalogItem) => i.sellPrice[0].value;

const host = document.createElement('div');
host.id = 'held-quick-scene';
document.body.append(host);
function show(which: string) {
  render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      {which === 'held' && <HeldCartsDialog held={held} canRestore onRestore={() => {}} onDelete={() => {}} onClose={() => {}} />}
      {which === 'quick' && (
        <QuickPanel
          sections={sections}
          itemById={itemById}
          price={price}
          cols={4}
          font={100}
          initialSection="bakery"
          onLayout={() => {}}
          onPick={() => {}}
          onEdit={() => {}}
          onClose={() => {}}
        />
      )}
      {which === 'dock' && (
        <div style={{ position: 'fixed', inset: 0, display: 'grid', gridTemplateColumns: '1fr 1000px', background: 'var(--bg)' }}>
          <div />
          <div style={{ height: '660px', padding: '0', alignSelf: 'center' }}>
            <QuickPanelDock sections={sections} itemById={itemById} price={price} onPick={() => {}} onEdit={() => {}} storage={null} />
          </div>
        </div>
      )}
    </LanguageProvider>,
    host,
  );
}
(window as unknown as { showHeldQuick: (name: string) => void }).showHeldQuick = show;
