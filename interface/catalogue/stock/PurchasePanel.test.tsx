// @vitest-environment happy-dom
// The purchase tab against the fake back office: entering lines, posting once whatever happens to
// the answer, the changed duplicate, the draft across openings, the point and the new item seam.
import { cleanup, fireEvent, render, screen } from '@testing-library/preact';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { buildCatalogIndex } from '../../foundation/catalog/catalogIndex';
import { LanguageProvider } from '../../foundation/i18n';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { DeviceApi } from '../../server/api/deviceApi';
import { resetQueueReport } from '../../server/api/queueReport';
import { loopbackFetch } from '../../tests/fakeServer/nodeFetch';
import { whenSettled, workTracker } from '../../tests/fakeShell/settled';
import { startFakeServer } from '../../tests/fakeServer/server';
import type { FakeBackOffice } from '../../tests/fakeServer/server';
import { installStockDocuments } from '../../tests/fakeServer/stockDocuments';
import type { CostEntry, StockOffice } from '../../tests/fakeServer/stockDocuments';
import { button, field, ok, scan, tap, text, type } from './panelTestKit';
import { PurchasePanel } from './PurchasePanel';
import type { PurchaseNewItemDialogProps, PurchasePanelProps } from './PurchasePanel';
import { draftKey } from './purchaseDraft';
import type { CashierRecord } from '../../server/api/records';

const tiers: PriceTier[] = [{ code: 'retail', name: 'Бөлшек', isDefault: true }];
const milk: CatalogItem = { _id: 'milk', name: 'Сүт', unit: 'шт', barcodes: ['4870001'], sellPrice: [{ tierCode: 'retail', value: 450 }] };
const flour: CatalogItem = { _id: 'flour', name: 'Ұн', unit: 'кг', barcodes: ['4870002'], sellPrice: [{ tierCode: 'retail', value: 600 }] };
const owner: CashierRecord = { id: 'c1', name: 'Әсел', isOwner: true };
const clerk: CashierRecord = { id: 'c2', name: 'Берік', permissions: { managePurchases: true } };

// Each step's check runs once the panel's requests to the back office are answered and shown.
const net = workTracker();
const afterRequests = <T,>(check: () => T) => whenSettled(net, check);

let srv: FakeBackOffice;
let office: StockOffice;
let api: DeviceApi;
beforeAll(async () => {
  srv = await startFakeServer();
  const device = srv.linkDevice('Касса 1');
  api = new DeviceApi({ serverUrl: srv.base, deviceToken: device.token }, net.track(loopbackFetch), '0.0.1');
  office = installStockDocuments(srv);
});
afterAll(() => srv.stop());
beforeEach(() => {
  office.reset();
  uuids = 0;
  srv.requests.length = 0;
  srv.catalog.items = [milk, flour] as never;
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  srv.clearFaults();
  resetQueueReport();
});

const posts = () => srv.requestsTo('POST /pos-terminal/purchases');

let uuids = 0;
function mount(over: Partial<PurchasePanelProps> = {}) {
  const props: PurchasePanelProps = {
    admin: owner,
    api,
    index: buildCatalogIndex([milk, flour]),
    pointOfSale: { _id: 'p1', name: 'Орталық' },
    tiers,
    newUuid: () => `uuid-${++uuids}`,
    ...over,
  };
  return render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      <PurchasePanel {...props} />
    </LanguageProvider>,
  );
}

/** The price page, once its cost record has come (until then it says it is loading). */
const pricePage = () =>
  afterRequests(() => {
    expect(document.querySelector('.number-step-title')?.textContent).toContain('закупочная цена');
    expect(document.querySelector('.numpad-ok')).toBeTruthy();
  });

/** Scans a new item and enters its quantity and price on the two pages. */
async function enter(code: string, qty: string, price: string) {
  scan(code);
  type(qty);
  ok();
  await pricePage();
  type(price);
  ok();
  await afterRequests(() => expect(field()).toBeTruthy());
}

describe('the purchase panel', () => {
  it('enters lines, posts them once and starts a new draft', async () => {
    mount();
    await enter('4870001', '3', '400');
    await enter('4870002', '2', '700');
    expect(text()).toContain('Итого: 2 поз. · 2 600 ₸');
    // Above its sell price of 600 the flour line is marked: it would sell below cost.
    expect(document.querySelector('[data-item="flour"]')!.className).toContain('below-cost');
    expect(document.querySelector('[data-item="milk"]')!.className).not.toContain('below-cost');
    const stored = JSON.parse(localStorage.getItem(draftKey('c1'))!);
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('Приход проведён: 2 поз. на 2 600 ₸'));
    expect(posts()).toHaveLength(1);
    expect(posts()[0].body).toMatchObject({
      uuid: stored.uuid,
      pointId: 'p1',
      cashierId: 'c1',
      lines: [
        { itemId: 'milk', quantity: 3, price: 400 },
        { itemId: 'flour', quantity: 2, price: 700 },
      ],
    });
    expect(posts()[0].body).not.toHaveProperty('paidAll');
    expect(office.onHand('milk', 'p1')).toBe(3);
    expect(localStorage.getItem(draftKey('c1'))).toBeNull();
  });

  it('a post whose answer was lost after it was taken, pressed again, is one document', async () => {
    mount();
    await enter('4870001', '3', '400');
    srv.failNext('POST /pos-terminal/purchases', { kind: 'commitThenDrop' });
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('Результат неизвестен; повторное нажатие не задвоит документ'));
    expect(text()).toContain('Нет связи — приёмка проводится только с сетью');
    expect(office.purchases.size).toBe(1);
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('Приход проведён: 1 поз. на 1 200 ₸'));
    expect(posts().map((r) => (r.body as { uuid: string }).uuid)).toEqual([expect.any(String), (posts()[0].body as { uuid: string }).uuid]);
    expect(office.purchases.size).toBe(1);
    expect(office.onHand('milk', 'p1')).toBe(3);
  });

  it('a changed duplicate holds the post until the list is edited or a new document is confirmed', async () => {
    mount();
    await enter('4870001', '3', '400');
    await enter('4870002', '2', '500');
    srv.failNext('POST /pos-terminal/purchases', { kind: 'commitThenDrop' });
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('Результат неизвестен'));
    // The milk count changes after the lost answer: same count of lines, other contents.
    tap(screen.getByRole('button', { name: '3 шт' }));
    type('1');
    ok();
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('Эта приёмка уже была проведена: 2 поз. на 2 200 ₸'));
    expect(button('Провести приёмку').disabled).toBe(true);
    expect(posts()).toHaveLength(2);
    expect(office.purchases.size).toBe(1);
    // Pressing after reopening meets the same block: it is kept with the draft.
    cleanup();
    mount();
    expect(text()).toContain('Эта приёмка уже была проведена');
    expect(button('Провести приёмку').disabled).toBe(true);
    // The administrator takes out what was posted: the rest goes out as a new document.
    tap(screen.getAllByRole('button', { name: 'Удалить' })[0]);
    await afterRequests(() => expect(button('Провести приёмку').disabled).toBe(false));
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('Приход проведён: 1 поз. на 400 ₸'));
    expect(office.purchases.size).toBe(2);
    expect(new Set(posts().map((r) => (r.body as { uuid: string }).uuid)).size).toBe(2);
  });

  it('"post as a new document" sends the whole list under a new uuid', async () => {
    mount();
    await enter('4870001', '3', '400');
    srv.failNext('POST /pos-terminal/purchases', { kind: 'commitThenDrop' });
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('Результат неизвестен'));
    tap(button('Закупочная цена'));
    type('450');
    ok();
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(button('Провести как новый документ')).toBeTruthy());
    tap(button('Провести как новый документ'));
    await afterRequests(() => expect(text()).toContain('Приход проведён: 1 поз. на 1 350 ₸'));
    expect(office.purchases.size).toBe(2);
  });

  it('keeps the draft and its uuid across closing, with the catalogue name of today', async () => {
    mount();
    await enter('4870001', '2', '400');
    const before = JSON.parse(localStorage.getItem(draftKey('c1'))!);
    cleanup();
    const renamed = { ...milk, name: 'Сүт 3,2%' };
    mount({ index: buildCatalogIndex([renamed, flour]) });
    expect(text()).toContain('Сүт 3,2%');
    // Another administrator has a draft of their own.
    cleanup();
    mount({ admin: { ...clerk, isOwner: true } });
    expect(text()).toContain('Итого: 0 поз.');
    cleanup();
    mount();
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('Приход проведён'));
    expect((posts()[0].body as { uuid: string }).uuid).toBe(before.uuid);
  });

  it('a listed item asks only how many more and adds to its line', async () => {
    mount();
    await enter('4870002', '0,1', '300');
    scan('4870002');
    expect(document.querySelector('.number-step-title')!.textContent).toBe('Ұн · сколько ещё');
    expect(text()).toContain('Уже в приёмке: 0,1 кг');
    type('0,2');
    ok();
    await afterRequests(() => expect(screen.getByRole('button', { name: '0,3 кг' })).toBeTruthy());
  });

  it('proposes the supplier price, and a new supplier asks again', async () => {
    office.costs.set('milk', { bySupplier: { s1: 380 }, last: 410, avg: 405, bought: 10 });
    mount();
    scan('4870001');
    ok();
    await afterRequests(() => expect(text()).toContain('Прошлая закупка: 410 ₸ · Цена продажи: 450 ₸'));
    expect(screen.getByTestId('number-step-value').textContent).toContain('410');
    tap(button('Назад'));
    tap(button('Назад'));
    fireEvent.change(screen.getByRole('combobox', { name: /^Поставщик/ }), { target: { value: 's1' } });
    await afterRequests(() => expect(button('В долг').getAttribute('aria-pressed')).toBe('true'));
    scan('4870001');
    ok();
    await afterRequests(() => expect(text()).toContain('У этого поставщика в прошлый раз: 380 ₸'));
    ok();
    await afterRequests(() => expect(field()).toBeTruthy());
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('— в долг поставщику'));
    expect(posts()[0].body).toMatchObject({ supplierId: 's1', paidAll: false });
  });

  it.each<{ name: string; cost?: CostEntry; supplierId: string; hint: string }>([
    { name: 'bought before', cost: { bySupplier: {}, last: 410, avg: 405, bought: 10 }, supplierId: '', hint: 'Прошлая закупка: 410 ₸ · Цена продажи: 450 ₸' },
    {
      name: 'bought from this supplier',
      cost: { bySupplier: { s1: 380 }, last: 410, avg: 405, bought: 10 },
      supplierId: 's1',
      hint: 'У этого поставщика в прошлый раз: 380 ₸ · Цена продажи: 450 ₸',
    },
    { name: 'never bought', cost: undefined, supplierId: '', hint: 'Раньше не закупали · Цена продажи: 450 ₸' },
  ])('a listed line whose cost this panel never asked ($name): its price page asks once and shows the hint', async ({ cost, supplierId, hint }) => {
    // A draft from an earlier opening: nothing was asked for its items in this one.
    localStorage.setItem(
      draftKey('c1'),
      JSON.stringify({ uuid: 'kept', pointId: '', supplierId, paidAll: false, lines: [{ item: milk, qty: 2, price: 400 }] }),
    );
    if (cost) office.costs.set('milk', cost);
    mount();
    const costAsks = () => srv.requestsTo('GET /pos-terminal/purchases/costs').map((r) => [r.query.get('ids'), r.query.get('supplierId')]);
    for (let i = 0; i < 2; i++) {
      tap(button('Закупочная цена'));
      await afterRequests(() => expect(text()).toContain(hint));
      expect(screen.getByTestId('number-step-value').textContent).toContain('400');
      tap(button('Назад'));
    }
    expect(costAsks()).toEqual([['milk', supplierId || null]]);
  });

  it('asks for the point when the register has none and the shop has two', async () => {
    mount({ pointOfSale: null });
    await afterRequests(() => expect(screen.getByRole('combobox', { name: /^На какую точку пришёл товар/ })).toBeTruthy());
    await enter('4870001', '1', '400');
    tap(button('Провести приёмку'));
    expect(text()).toContain('Выберите точку, куда пришёл товар');
    expect(posts()).toHaveLength(0);
    fireEvent.change(screen.getByRole('combobox', { name: /^На какую точку пришёл товар/ }), { target: { value: 'p2' } });
    tap(button('Провести приёмку'));
    await afterRequests(() => expect(text()).toContain('Приход проведён'));
    expect(posts()[0].body).toMatchObject({ pointId: 'p2' });
  });

  it('an unknown code without the right to create items is refused; with it the new item dialog opens', async () => {
    mount({ admin: clerk });
    scan('999000111');
    expect(text()).toContain('Товара «999000111» нет в каталоге. Завести новый может сотрудник с правом «Товары»');
    expect(field().value).toBe('999000111');
    cleanup();

    const opened: PurchaseNewItemDialogProps[] = [];
    const added: CatalogItem[] = [];
    const Dialog = (p: PurchaseNewItemDialogProps) => {
      opened.push(p);
      return (
        <button
          type="button"
          onClick={() =>
            void p
              .save({ name: 'Айран', barcodes: [p.draft.barcode!], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 400 }], purchasePrice: 300 })
              .then(p.onCreated)
          }
        >
          save-new
        </button>
      );
    };
    mount({ admin: { ...clerk, permissions: { managePurchases: true, editItems: true } }, NewItemDialog: Dialog, newItem: { onAdded: (i) => added.push(i) } });
    scan('999000111');
    expect(opened[0]).toMatchObject({ draft: { barcode: '999000111' }, purchase: true });
    expect(opened[0].taken('4870001')).toBe('Сүт');
    tap(button('save-new'));
    await afterRequests(() => expect(document.querySelector('.number-step-title')?.textContent).toBe('Айран · количество'));
    expect(added).toHaveLength(1);
    expect(added[0].tags).toEqual([]);
    ok();
    await afterRequests(() => expect(screen.getByTestId('number-step-value').textContent).toContain('300'));
    const created = srv.requestsTo('POST /pos-terminal/items');
    expect(created).toHaveLength(1);
    expect(created[0].body).toMatchObject({ name: 'Айран', cashierId: 'c2' });
  });

  it('the new item button: the real dialog creates the item under one client uuid per opening, and it joins the purchase', async () => {
    const added: CatalogItem[] = [];
    const newItem = { onAdded: (i: CatalogItem) => void added.push(i) };
    mount({ admin: clerk, newItem });
    expect(screen.queryByRole('button', { name: 'Товар' })).toBeNull();
    cleanup();

    mount({ newItem });
    const dialogField = (name: string) => document.querySelector<HTMLInputElement>(`.modal [name="${name}"]`)!;
    const fill = (values: Record<string, string>) =>
      Object.entries(values).forEach(([name, value]) => fireEvent.input(dialogField(name), { target: { value } }));
    const save = () => fireEvent.click(document.querySelector('[data-action="item-new-save"]')!);
    const itemCreates = () => srv.requestsTo('POST /pos-terminal/items').map((r) => r.body as { clientUuid: string; name: string });

    tap(button('Товар'));
    expect(text()).toContain('Этого штрихкода нет в каталоге. Заведите товар — он сразу встанет в приёмку.');
    fill({ name: 'Айран', 'price-retail': '400', cost: '300' });
    srv.failNext('POST /pos-terminal/items', { kind: 'status', status: 500, body: { message: 'Сервер занят' } });
    save();
    await afterRequests(() => expect(document.querySelector('.item-error')?.textContent).toBe('Сервер занят'));
    save();
    await afterRequests(() => expect(document.querySelector('.number-step-title')?.textContent).toBe('Айран · количество'));
    const [failed, made] = itemCreates();
    expect(made).toMatchObject({ name: 'Айран', cashierId: 'c1', purchasePrice: 300 });
    expect(made.clientUuid).toBe(failed.clientUuid);
    expect(added.map((i) => [i.name, i.tags])).toEqual([['Айран', []]]);
    type('4');
    ok();
    await afterRequests(() => expect(screen.getByTestId('number-step-value').textContent).toContain('300'));
    ok();
    await afterRequests(() => expect(text()).toContain('Итого: 1 поз. · 1 200 ₸'));

    // An unknown code opens it again with the code as barcode, under a new client uuid.
    scan('999000222');
    await afterRequests(() => expect(document.querySelector('.barcode-chip')?.getAttribute('data-code')).toBe('999000222'));
    fill({ name: 'Қымыз', 'price-retail': '900' });
    save();
    await afterRequests(() => expect(document.querySelector('.number-step-title')?.textContent).toBe('Қымыз · количество'));
    expect(itemCreates()[2]).toMatchObject({ name: 'Қымыз', barcodes: ['999000222'] });
    expect(itemCreates()[2].clientUuid).not.toBe(made.clientUuid);
  });

  it('clearing asks first and gives the next post a new uuid', async () => {
    mount();
    await enter('4870001', '1', '400');
    const before = JSON.parse(localStorage.getItem(draftKey('c1'))!).uuid;
    tap(button('Очистить'));
    expect(text()).toContain('Убрать из приёмки все 1 поз.?');
    tap(button('Нет'));
    expect(text()).toContain('Итого: 1 поз.');
    tap(button('Очистить'));
    tap(button('Да, очистить'));
    expect(text()).toContain('Итого: 0 поз.');
    expect(localStorage.getItem(draftKey('c1'))).toBeNull();
    await enter('4870001', '1', '400');
    expect(JSON.parse(localStorage.getItem(draftKey('c1'))!).uuid).not.toBe(before);
  });
});
