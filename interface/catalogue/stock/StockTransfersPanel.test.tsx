// @vitest-environment happy-dom
// The transfers tab against the fake back office: the refusals, the route, sending once whatever
// happens to the answer, receiving with quantities up to those sent, and cancelling.
import { cleanup, configure, render, screen, waitFor } from '@testing-library/preact';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { buildCatalogIndex } from '../../foundation/catalog/catalogIndex';
import { LanguageProvider } from '../../foundation/i18n';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { DeviceApi } from '../../server/api/deviceApi';
import { resetQueueReport } from '../../server/api/queueReport';
import { loopbackFetch } from '../../tests/fakeServer/nodeFetch';
import { startFakeServer } from '../../tests/fakeServer/server';
import type { FakeBackOffice } from '../../tests/fakeServer/server';
import { installStockDocuments } from '../../tests/fakeServer/stockDocuments';
import type { StockOffice } from '../../tests/fakeServer/stockDocuments';
import { button, ok, scan, tap, text, type } from './panelTestKit';
import { StockTransfersPanel } from './StockTransfersPanel';
import type { StockTransfersPanelProps } from './StockTransfersPanel';
import type { CashierRecord } from '../../server/api/records';

const tiers: PriceTier[] = [{ code: 'retail', name: 'Бөлшек', isDefault: true }];
const milk: CatalogItem = { _id: 'milk', name: 'Сүт', unit: 'шт', barcodes: ['4870001'], sellPrice: [{ tierCode: 'retail', value: 450 }] };
const flour: CatalogItem = { _id: 'flour', name: 'Ұн', unit: 'кг', barcodes: ['4870002'], sellPrice: [{ tierCode: 'retail', value: 600 }] };
const owner: CashierRecord = { id: 'c1', name: 'Әсел', isOwner: true };

// Each step waits on a loopback round trip; on a loaded machine that takes more than the default second.
configure({ asyncUtilTimeout: 10_000 });

let srv: FakeBackOffice;
let office: StockOffice;
let api: DeviceApi;
beforeAll(async () => {
  srv = await startFakeServer();
  const device = srv.linkDevice('Касса 1');
  api = new DeviceApi({ serverUrl: srv.base, deviceToken: device.token }, loopbackFetch, '0.0.1');
  office = installStockDocuments(srv);
});
afterAll(() => srv.stop());
beforeEach(() => {
  office.reset();
  uuids = 0;
  srv.requests.length = 0;
  srv.catalog.items = [milk, flour] as never;
});
afterEach(() => {
  cleanup();
  srv.clearFaults();
  resetQueueReport();
});

const creates = () => srv.requestsTo('POST /pos-terminal/transfers');
const select = (label: RegExp) => screen.getByRole('combobox', { name: label }) as HTMLSelectElement;

let uuids = 0;
function mount(over: Partial<StockTransfersPanelProps> = {}) {
  const props: StockTransfersPanelProps = {
    admin: owner,
    api,
    index: buildCatalogIndex([milk, flour]),
    pointOfSale: { _id: 'p1', name: 'Орталық' },
    tiers,
    newUuid: () => `tr-uuid-${++uuids}`,
    ...over,
  };
  return render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      <StockTransfersPanel {...props} />
    </LanguageProvider>,
  );
}
const loaded = () => waitFor(() => expect(text()).toContain('Новое перемещение'));

/** A transfer made at another register: from p2 to p1, 10 of milk. */
const sendFromWarehouse = () =>
  api.transfers('c9').create({ uuid: `other-${++uuids}`, fromPointId: 'p2', toPointId: 'p1', lines: [{ itemId: 'milk', quantity: 10 }], post: true });

describe('the transfers panel', { timeout: 30_000 }, () => {
  it.each([
    { name: 'a shop with one point', set: () => (office.points = office.points.slice(0, 1)), want: 'Для перемещения нужно хотя бы две точки продаж' },
    { name: 'an administrator without an own point', set: () => office.ownPoints.set('c1', 'none'), want: 'У вас не задана точка продаж' },
  ])('$name sees only the warning', async ({ set, want }) => {
    set();
    mount();
    await waitFor(() => expect(text()).toContain(want));
    expect(text()).not.toContain('Новое перемещение');
  });

  it('an own point fixes "from", and "to" never offers it', async () => {
    office.points.push({ _id: 'p3', name: 'Базар' });
    office.ownPoints.set('c1', 'p2');
    mount();
    await loaded();
    expect(select(/^Откуда/).value).toBe('p2');
    expect(select(/^Откуда/).disabled).toBe(true);
    expect(button('Поменять местами').disabled).toBe(true);
    expect([...select(/^Куда/).options].map((o) => o.value)).toEqual(['p1', 'p3']);
  });

  it('sends lines as one transfer that stays in transit, short lines marked but sent', async () => {
    office.setStock('milk', 'p1', 2);
    mount();
    await loaded();
    for (let i = 0; i < 3; i++) scan('4870001');
    await waitFor(() => expect(text()).toContain('На «откуда»: 2 шт'));
    expect(screen.getByRole('button', { name: '3 шт' })).toBeTruthy();
    expect(document.querySelector('[data-item="milk"]')!.className).toContain('short');
    expect(text()).toContain('У 1 поз. не хватает остатка — уйдёт в минус');
    expect(text()).toContain('Сумма: 1 350 ₸');
    scan('xyz-unknown');
    expect(text()).toContain('Товара «xyz-unknown» нет в каталоге');
    tap(button('Отправить'));
    await waitFor(() => expect(text()).toContain('Перемещение №101 отправлено'));
    expect(creates()[0].body).toMatchObject({
      uuid: 'tr-uuid-1',
      fromPointId: 'p1',
      toPointId: 'p2',
      lines: [{ itemId: 'milk', quantity: 3 }],
      post: true,
      cashierId: 'c1',
    });
    await waitFor(() => expect(text()).toContain('Отправлено, в пути'));
    expect(text()).toContain('Перемещение №101 → Қойма');
    expect(office.onHand('milk', 'p1')).toBe(-1);
    expect(text()).not.toContain('3 шт');
  });

  it('in instant mode the transfer is posted at once', async () => {
    office.mode = 'instant';
    mount();
    await loaded();
    expect(text()).toContain('Режим: сразу');
    scan('4870002');
    tap(button('Увеличить: Ұн'));
    expect(screen.getByRole('button', { name: '1,1 кг' })).toBeTruthy();
    tap(button('Провести'));
    await waitFor(() => expect(text()).toContain('Перемещение №101 проведено'));
    expect(office.onHand('flour', 'p2')).toBe(1.1);
  });

  it('a create whose answer was lost after it was taken, pressed again, is one transfer', async () => {
    mount();
    await loaded();
    scan('4870001');
    srv.failNext('POST /pos-terminal/transfers', { kind: 'commitThenDrop' });
    tap(button('Отправить'));
    await waitFor(() => expect(text()).toContain('Результат неизвестен; повторное нажатие не задвоит документ'));
    expect(office.transfers).toHaveLength(1);
    tap(button('Отправить'));
    await waitFor(() => expect(text()).toContain('Перемещение №101 отправлено'));
    expect(creates().map((r) => (r.body as { uuid: string }).uuid)).toEqual(['tr-uuid-1', 'tr-uuid-1']);
    expect(office.transfers).toHaveLength(1);
    expect(office.onHand('milk', 'p1')).toBe(-1);
  });

  it('an edit after a failed send makes the next send a new document', async () => {
    mount();
    await loaded();
    scan('4870001');
    srv.failNext('POST /pos-terminal/transfers', { kind: 'status', status: 500, body: { message: 'Склад закрыт' } });
    tap(button('Отправить'));
    await waitFor(() => expect(text()).toContain('Склад закрыт'));
    tap(button('Увеличить: Сүт'));
    tap(button('Отправить'));
    await waitFor(() => expect(text()).toContain('отправлено'));
    expect(creates().map((r) => (r.body as { uuid: string }).uuid)).toEqual(['tr-uuid-1', 'tr-uuid-2']);
  });

  it('receives an incoming transfer with quantities no greater than sent', async () => {
    await sendFromWarehouse();
    mount();
    await waitFor(() => expect(text()).toContain('Перемещение №101 · Қойма'));
    tap(document.querySelector('[data-doc]')!);
    await waitFor(() => expect(text()).toContain('Проверьте, сколько пришло каждого товара'));
    expect(text()).toContain('Отправлено: 10 шт');
    tap(button('Сколько пришло'));
    type('11');
    ok();
    expect(text()).toContain('От 0 до 10');
    tap(document.querySelector('.numpad-reset')!);
    type('8');
    ok();
    await waitFor(() => expect(text()).toContain('Принимаете на 3 600 ₸ из 4 500 ₸'));
    expect(document.querySelector('.stock-line')!.className).toContain('pending');
    tap(button('Принять'));
    await waitFor(() => expect(text()).toContain('Перемещение №101 принято'));
    expect(srv.requestsTo('POST /pos-terminal/transfers/:id/receive')[0].body).toMatchObject({ lines: [{ position: 0, receivedQuantity: 8 }] });
    expect(office.onHand('milk', 'p1')).toBe(8);
    await waitFor(() => expect(text()).not.toContain('Товар в пути'));
  });

  it("receiving a transfer cancelled meanwhile shows the back office's own words", async () => {
    await sendFromWarehouse();
    mount();
    await waitFor(() => expect(text()).toContain('Перемещение №101 · Қойма'));
    tap(document.querySelector('[data-doc]')!);
    await waitFor(() => expect(text()).toContain('Проверьте, сколько пришло каждого товара'));
    office.transfers[0].status = 'cancelled';
    tap(button('Принять'));
    await waitFor(() => expect(text()).toContain('transfer is not in transit'));
    expect(text()).not.toContain('Это перемещение уже не в пути');
  });

  it('cancelling a transfer the other point has just received says it is no longer in transit', async () => {
    mount();
    await loaded();
    scan('4870001');
    tap(button('Отправить'));
    await waitFor(() => expect(text()).toContain('Отправлено, в пути'));
    tap(document.querySelector('[data-doc]')!);
    await waitFor(() => expect(text()).toContain('Ошиблись в товарах, количестве или точке?'));
    office.transfers[0].status = 'received';
    tap(button('Отменить отправку'));
    expect(text()).toContain('Отменить перемещение №101? Товар вернётся на «Орталық».');
    tap(button('Да, отменить'));
    await waitFor(() => expect(text()).toContain('Это перемещение уже не в пути'));
  });

  it('cancels a transfer in transit: the goods are back at the sending point', async () => {
    mount();
    await loaded();
    scan('4870001');
    tap(button('Отправить'));
    await waitFor(() => expect(text()).toContain('Отправлено, в пути'));
    tap(document.querySelector('[data-doc]')!);
    await waitFor(() => expect(button('Отменить отправку')).toBeTruthy());
    tap(button('Отменить отправку'));
    tap(button('Нет'));
    tap(button('Отменить отправку'));
    tap(button('Да, отменить'));
    await waitFor(() => expect(text()).toContain('Перемещение №101 отменено — товар вернулся на «Орталық»'));
    expect(office.onHand('milk', 'p1')).toBe(0);
    await waitFor(() => expect(text()).not.toContain('Отправлено, в пути'));
  });

  it('a register without a point used by an owner without own point lists every transfer in transit', async () => {
    await sendFromWarehouse();
    mount({ pointOfSale: null });
    await waitFor(() => expect(text()).toContain('Перемещение №101: Қойма → Орталық'));
    expect(text()).toContain('Товар в пути');
    tap(document.querySelector('[data-doc]')!);
    await waitFor(() => expect(button('Отменить отправку').disabled).toBe(false));
    tap(button('Принять'));
    await waitFor(() => expect(text()).toContain('Проверьте, сколько пришло'));
    tap(button('Принять'));
    await waitFor(() => expect(text()).toContain('Перемещение №101 принято'));
    expect(office.onHand('milk', 'p1')).toBe(10);
  });
});
