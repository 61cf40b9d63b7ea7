// @vitest-environment happy-dom
// The bulk dialog over the real server client and the fake back office: documents, rights,
// failures, and a document whose answer was lost after the server stored it, sent again.
import { act, cleanup, fireEvent, render } from '@testing-library/preact';
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { DEFAULT_BRANDING } from '../../peripherals/printHeader';
import { LABEL_PREFS_KEY } from '../../peripherals/labels/labelPrefs';
import { DeviceApi } from '../../server/api/deviceApi';
import type { FetchLike } from '../../server/api/transport';
import { loopbackFetch } from '../../tests/fakeServer/nodeFetch';
import { whenSettled, workTracker } from '../../tests/fakeShell/settled';
import { startFakeServer, type FakeBackOffice, type FakeDevice } from '../../tests/fakeServer/server';
import { registerStockDocumentRoutes, storedDocuments } from '../../tests/fakeServer/bulkDocuments';
import { BulkDialog, type BulkDialogProps } from './BulkDialog';
import type { BulkCashier, BulkLine } from './bulkLogic';

// The dialog's requests to the back office: each check runs once they are answered and shown.
const net = workTracker();
const fetchLike = net.track(loopbackFetch as FetchLike);
const afterRequests = <T,>(check: () => T) => whenSettled(net, check);

const POINTS = [
  { _id: 'p1', name: 'Орталық' },
  { _id: 'p2', name: 'Базар' },
];
let server: FakeBackOffice;
let device: FakeDevice;
let api: DeviceApi;

beforeAll(async () => {
  server = await startFakeServer({
    cashiers: [
      { id: 'owner', name: 'Иесі', pin: '1111', isOwner: true },
      { id: 'stock', name: 'Дина', pin: '2222', permissions: { manageStock: true } },
      { id: 'none', name: 'Асан', pin: '3333', permissions: {} },
    ],
  });
  registerStockDocumentRoutes(server, { points: POINTS, ownPointId: 'p1' });
  device = server.linkDevice('Касса 1');
  api = new DeviceApi({ serverUrl: server.base, deviceToken: device.token }, fetchLike, '0.4.36');
});

afterAll(() => server?.stop());

beforeEach(() => {
  server.records.clear();
  server.requests.length = 0;
  server.clearFaults();
  localStorage.clear();
});
afterEach(cleanup);

const owner: BulkCashier = { id: 'owner', isOwner: true };
const items: Record<string, CatalogItem> = {
  cheese: { _id: 'cheese', name: 'Ірімшік', unit: 'кг', sellPrice: [{ tierCode: 'retail', value: 3200 }], barcodes: ['4006381333931'] },
  milk: { _id: 'milk', name: 'Сүт', unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 450 }], barcodes: [] },
};
const cart: BulkLine[] = [
  { key: 'l1', itemId: 'cheese', name: 'Ірімшік', qty: 2, unit: 'кг' },
  { key: 'l2', name: 'Пакет', qty: 1, unit: 'шт', barcode: '777' },
  { key: 'l3', itemId: 'cheese', name: 'Ірімшік', qty: 0.5, unit: 'кг' },
];

function open(over: Partial<BulkDialogProps> = {}) {
  const onDone = vi.fn();
  const printLabels = vi.fn();
  let n = 0;
  const props: BulkDialogProps = {
    lines: cart,
    cashier: owner,
    pointOfSale: { _id: 'p1', name: 'Орталық' },
    api,
    itemById: (id) => items[id],
    shopName: 'Дүкен',
    branding: DEFAULT_BRANDING,
    priceOf: (l) => (l.itemId ? items[l.itemId]?.sellPrice[0]?.value : 100),
    onDone,
    onClose: () => {},
    newUuid: () => `doc-${++n}`,
    printLabels,
    ...over,
  };
  const view = render(
    <LanguageProvider lang="ru" setLang={() => {}}>
      <BulkDialog {...props} />
    </LanguageProvider>,
  );
  return { ...view, onDone, printLabels };
}

const text = (el: Element | null | undefined) => el?.textContent?.replace(/\u00a0/g, ' ') ?? '';
const $ = (sel: string) => document.querySelector(sel);
const button = (sel: string) => $(sel) as HTMLButtonElement;
const go = () => button('[data-action="bulk-go"]');

async function choose(action: string) {
  await afterRequests(() => expect(button(`[data-bulk="${action}"]`).disabled).toBe(false));
  fireEvent.click(button(`[data-bulk="${action}"]`));
}

describe('documents from the cart', () => {
  it('writes off the summed item, skips the free-price line and hands back the lines it used', async () => {
    const { onDone } = open();
    await choose('writeoff');
    expect(text($('[data-role="bulk-skip"]'))).toBe('Строки без товара в каталоге пропускаются: 1');
    fireEvent.change($('[data-field="reason"]')!, { target: { value: 'expired' } });
    fireEvent.input($('[data-field="comment"]')!, { target: { value: '  бүлінген  ' } });
    expect(text(go())).toBe('Списать (1)');
    fireEvent.click(go());
    await afterRequests(() => expect(onDone).toHaveBeenCalled());
    expect(onDone).toHaveBeenCalledWith('Списано, документ №1', ['l1', 'l3']);
    const [doc] = storedDocuments(server, 'writeoffs');
    expect(doc).toMatchObject({
      cashierId: 'owner',
      pointId: 'p1',
      reason: 'expired',
      comment: 'бүлінген',
      lines: [{ itemId: 'cheese', quantity: 2.5 }],
      clientUuid: 'doc-1',
    });
  });

  it('counts stock to the quantities in the cart and shows the count number', async () => {
    server.takeRecord('stockCounts', 'earlier', () => ({ docNo: 1 }));
    const { onDone } = open({
      lines: [{ key: 'm', itemId: 'milk', name: 'Сүт', qty: 7, unit: 'шт' }],
      cashier: { id: 'stock', permissions: { manageStock: true } },
    });
    await choose('stockSet');
    expect(text($('.bulk-warn'))).toContain('«Орталық»');
    fireEvent.click(go());
    await afterRequests(() => expect(onDone).toHaveBeenCalledWith('Остаток принят, ревизия №2', ['m']));
    expect(storedDocuments(server, 'stockCounts')[1]).toMatchObject({ lines: [{ itemId: 'milk', counted: 7 }] });
  });

  it('sends the comment typed for a write-off with a transfer, from the own point to the other one', async () => {
    const { onDone } = open();
    await choose('writeoff');
    fireEvent.input($('[data-field="comment"]')!, { target: { value: 'Базарға' } });
    await choose('transfer');
    expect((($('[data-field="from"]') as HTMLSelectElement) ?? {}).disabled).toBe(true);
    expect([...document.querySelectorAll('[data-field="to"] option')].map((o) => o.getAttribute('value'))).toEqual(['p2']);
    fireEvent.click(go());
    await afterRequests(() => expect(onDone).toHaveBeenCalledWith('Перемещение №1 создано', ['l1', 'l3']));
    expect(storedDocuments(server, 'transfers')[0]).toMatchObject({ fromPointId: 'p1', toPointId: 'p2', comment: 'Базарға', post: true, cashierId: 'owner' });
  });

  it('disables a document action when only free-price lines are selected', async () => {
    open();
    await choose('writeoff');
    fireEvent.click($('[data-line="l1"] input')!);
    fireEvent.click($('[data-line="l3"] input')!);
    expect(text($('[data-role="bulk-selected"]'))).toBe('Выбрано: 1 из 3');
    expect(go().disabled).toBe(true);
    fireEvent.click($('[data-action="bulk-all"]')!);
    expect(text($('[data-role="bulk-selected"]'))).toBe('Выбрано: 3 из 3');
    expect(go().disabled).toBe(false);
    fireEvent.click($('[data-action="bulk-all"]')!);
    expect(go().disabled).toBe(true);
  });
});

describe('a document whose answer was lost', () => {
  // A transfer carries its client id as `uuid`, as the transfers tab sends it; the others as `clientUuid`.
  const idOf = (action: string, body: unknown) => (body as Record<string, string>)[action === 'transfer' ? 'uuid' : 'clientUuid'];
  it.each([
    ['writeoff', 'POST /pos-terminal/writeoffs', 'writeoffs', 'Списано, документ №1'],
    ['stockSet', 'POST /pos-terminal/stock-set', 'stockCounts', 'Остаток принят, ревизия №1'],
    ['transfer', 'POST /pos-terminal/transfers', 'transfers', 'Перемещение №1 создано'],
  ] as const)('%s: stored once when pressed again', async (action, route, kind, done) => {
    server.failNext(route, { kind: 'commitThenDrop' });
    const { onDone } = open();
    await choose(action);
    fireEvent.click(go());
    await afterRequests(() => expect($('[data-role="bulk-error"]')).not.toBeNull());
    expect(text($('[data-role="bulk-error"]'))).toBe(
      'Нужна связь с серверомОтвет сервера не пришёл, результат неизвестен. Нажмите ещё раз — документ не удвоится.',
    );
    expect(onDone).not.toHaveBeenCalled();
    expect(storedDocuments(server, kind)).toHaveLength(1);
    fireEvent.click(go());
    await afterRequests(() => expect(onDone).toHaveBeenCalledWith(done, ['l1', 'l3']));
    expect(storedDocuments(server, kind)).toHaveLength(1);
    expect(server.requestsTo(route).map((r) => idOf(action, r.body))).toEqual(['doc-1', 'doc-1']);
  });

  it('sends an edited document as a new one', async () => {
    server.failNext('POST /pos-terminal/writeoffs', { kind: 'commitThenDrop' });
    const { onDone } = open();
    await choose('writeoff');
    fireEvent.click(go());
    await afterRequests(() => expect($('[data-role="bulk-error"]')).not.toBeNull());
    fireEvent.click($('[data-line="l3"] input')!);
    fireEvent.click(go());
    await afterRequests(() => expect(onDone).toHaveBeenCalledWith('Списано, документ №2', ['l1']));
    expect(storedDocuments(server, 'writeoffs').map((d) => d.lines)).toEqual([[{ itemId: 'cheese', quantity: 2.5 }], [{ itemId: 'cheese', quantity: 2 }]]);
  });
});

describe('failures keep the dialog and the cart', () => {
  it.each([
    ['a refusal of the right', { kind: 'status', status: 403, body: { message: 'forbidden' } }, 'Нет права на это действие'],
    ['any other error', { kind: 'status', status: 422, body: { message: 'Товар удалён' } }, 'Товар удалён'],
  ] as const)('%s', async (_name, fault, message) => {
    server.failNext('POST /pos-terminal/writeoffs', fault);
    const { onDone } = open();
    await choose('writeoff');
    fireEvent.click(go());
    await afterRequests(() => expect(text($('[data-role="bulk-error"]'))).toBe(message));
    expect(onDone).not.toHaveBeenCalled();
    expect(text($('[data-role="bulk-selected"]'))).toBe('Выбрано: 3 из 3');
    await choose('stockSet');
    expect($('[data-role="bulk-error"]')).toBeNull();
  });

  it('without a connection', async () => {
    const gone = new DeviceApi({ serverUrl: 'http://127.0.0.1:9/api', deviceToken: device.token }, fetchLike, '0.4.36');
    const { onDone } = open({ api: gone });
    await choose('writeoff');
    fireEvent.click(go());
    await afterRequests(() => expect(text($('[data-role="bulk-error"]'))).toContain('Нужна связь с сервером'));
    expect(onDone).not.toHaveBeenCalled();
  });
});

describe('rights and points', () => {
  const reason = (a: string) => text($(`[data-bulk="${a}"] .bulk-action__why`));
  it('a cashier with the stock right but not transfers', async () => {
    open({ cashier: { id: 'stock', permissions: { manageStock: true } } });
    expect(button('[data-bulk="transfer"]').disabled).toBe(true);
    expect(reason('transfer')).toBe('Нужно право «Перемещение» в кабинете');
    expect(button('[data-bulk="writeoff"]').disabled).toBe(false);
  });

  it('an owner in a shop with one point', async () => {
    const single = await startFakeServer();
    registerStockDocumentRoutes(single, { points: [POINTS[0]] });
    const d = single.linkDevice('Касса');
    try {
      open({ api: new DeviceApi({ serverUrl: single.base, deviceToken: d.token }, fetchLike, '0.4.36') });
      await afterRequests(() => expect(reason('transfer')).toBe('У магазина одна точка'));
      expect(button('[data-bulk="transfer"]').disabled).toBe(true);
    } finally {
      await single.stop();
    }
  });

  it('demo mode offers labels only, and labels print the selected lines with their copies', async () => {
    const { printLabels, onDone } = open({ api: undefined });
    for (const a of ['writeoff', 'transfer', 'stockSet']) expect(button(`[data-bulk="${a}"]`).disabled).toBe(true);
    expect(reason('writeoff')).toBe('Нужно право «Склад» в кабинете');
    await choose('labels');
    expect(text(go())).toBe('Печать (4)');
    fireEvent.click(button('[data-copies="one"]'));
    expect(text(go())).toBe('Печать (3)');
    fireEvent.click(button('[data-size="40x30"]'));
    fireEvent.click($('[data-check="showCaption"]')!);
    expect(JSON.parse(localStorage.getItem(LABEL_PREFS_KEY)!)).toEqual({
      size: '40x30',
      showPrice: true,
      showBarcode: true,
      showCaption: false,
      perQty: false,
    });
    fireEvent.click(go());
    expect(printLabels).toHaveBeenCalledOnce();
    const [labels, prefs] = printLabels.mock.calls[0];
    expect(labels.map((l: { title: string; price?: number; barcode?: string }) => [l.title, l.price, l.barcode])).toEqual([
      ['Ірімшік', 3200, '4006381333931'],
      ['Пакет', 100, '777'],
      ['Ірімшік', 3200, '4006381333931'],
    ]);
    expect(prefs.size).toBe('40x30');
    expect(onDone).not.toHaveBeenCalled();
    expect($('.bulk-dialog')).not.toBeNull();
  });

  it.each([
    ['printed', { outcome: 'printed' }, null],
    ['cancelled', { outcome: 'cancelled' }, null],
    ['failed', { outcome: 'failed', error: 'no such printer' }, 'Этикетки не напечатаныno such printer'],
  ] as const)('a %s print keeps the dialog and its lines, saying why only when it failed', async (_name, report, shown) => {
    const { printLabels, onDone } = open({ api: undefined });
    printLabels.mockResolvedValue(report);
    await choose('labels');
    fireEvent.click(go());
    await afterRequests(() => expect(printLabels).toHaveBeenCalledOnce());
    await act(async () => {
      await printLabels.mock.results[0].value;
    });
    expect($('[data-role="bulk-error"]') ? text($('[data-role="bulk-error"]')) : null).toBe(shown);
    expect(text(go())).toBe('Печать (4)');
    expect(go().disabled).toBe(false);
    expect(onDone).not.toHaveBeenCalled();
  });
});
