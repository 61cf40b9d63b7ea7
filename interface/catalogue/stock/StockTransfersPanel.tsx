// The transfers tab of the administrator panel: sends goods from one point of sale to another,
// receives what is on its way here and cancels what this point sent. Every step is a server call.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import type { CatalogIndex } from '../../foundation/catalog/catalogIndex';
import { useTranslator } from '../../foundation/i18n';
import type { Translate } from '../../foundation/i18n';
import { NumberStepDialog } from '../../foundation/input/NumberStepDialog';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { formatDateTime, formatMoney, formatQty } from '../../foundation/values/formatting';
import { defaultTierCode } from '../../foundation/values/tiers';
import { newUuid as platformUuid } from '../../foundation/values/uuid';
import { docLineSum } from './documentTotals';
import { failureText } from './failureText';
import type { FailureText } from './failureText';
import { StockSearchField } from './StockSearchField';
import { createTransfer, transferRequest } from './transferCreate';
import {
  addEntered,
  allPointsView,
  enteredSum,
  hasOwnPoint,
  isShort,
  itemPrice,
  linePrice,
  NO_OWN_POINT,
  onHand,
  otherPoint,
  pointName,
  receivedQtyError,
  receivedSum,
  routeAfterLoad,
  sendCheck,
  sendingPoint,
  sentSum,
  stepEntered,
  stockFrom,
  transferFailure,
  transferListFrom,
  transfersOf,
} from './transferRules';
import type { EnteredLine, Route, StockAnswer, Transfer, TransferList } from './transferRules';
import './stock.css';
import type { CashierRecord } from '../../server/api/records';

type Doc = Record<string, unknown>;

export interface TransfersApi {
  transfers(cashierId: string): {
    list(filters?: Record<string, string | undefined>): Promise<unknown>;
    get(id: string): Promise<unknown>;
    stock(ids: string[]): Promise<unknown>;
    create(doc: Doc): Promise<unknown>;
    receive(id: string, lines: unknown[]): Promise<unknown>;
    cancel(id: string): Promise<unknown>;
  };
}

export interface StockTransfersPanelProps {
  admin: CashierRecord;
  api: TransfersApi;
  index: CatalogIndex;
  pointOfSale?: { _id: string; name: string } | null;
  tiers: PriceTier[];
  autoFocus?: boolean;
  newUuid?: () => string;
}

interface Opened {
  doc: Transfer;
  receiving: boolean;
  got: number[];
}

type QtyPage = { kind: 'line'; item: CatalogItem } | { kind: 'got'; position: number };

const transferOf = (v: unknown): Transfer | undefined => (v as { transfer?: Transfer } | null)?.transfer;

export function StockTransfersPanel(props: StockTransfersPanelProps) {
  const { admin, api, index, tiers, autoFocus = true } = props;
  const t = useTranslator();
  const uuid = props.newUuid ?? platformUuid;
  const registerPoint = props.pointOfSale?._id || undefined;
  const [list, setList] = useState<TransferList | null>(null);
  const [incoming, setIncoming] = useState<Transfer[]>([]);
  const [outgoing, setOutgoing] = useState<Transfer[]>([]);
  const [route, setRouteState] = useState<Route>({ from: '', to: '' });
  const [lines, setLinesState] = useState<EnteredLine[]>([]);
  const [stock, setStock] = useState<StockAnswer>({});
  const [opened, setOpened] = useState<Opened | null>(null);
  const [qtyPage, setQtyPage] = useState<QtyPage | null>(null);
  const [error, setError] = useState<FailureText | null>(null);
  const [success, setSuccess] = useState('');
  const [busy, setBusy] = useState(false);
  const [cancelAsk, setCancelAsk] = useState(false);
  // The uuid of the transfer being sent: made at the first press, kept while nothing changes, so a
  // press after a lost answer meets the transfer already made.
  const sendUuid = useRef<string | null>(null);
  const stockSeq = useRef(0);

  const setLines = (next: (l: EnteredLine[]) => EnteredLine[]) => {
    sendUuid.current = null;
    setLinesState(next);
  };
  const setRoute = (next: Route) => {
    sendUuid.current = null;
    setRouteState(next);
  };

  const load = useCallback(async () => {
    const calls = api.transfers(admin.id);
    setError(null);
    try {
      const answer = transferListFrom(await calls.list({ meta: '1' }));
      const sending = sendingPoint(answer.ownPointId, registerPoint);
      const all = allPointsView(registerPoint, answer.ownPointId);
      const [inc, out] = await Promise.all([
        registerPoint ? calls.list({ incoming: registerPoint }) : null,
        sending ? calls.list({ status: 'sent', pointId: sending }) : all ? calls.list({ status: 'sent' }) : null,
      ]);
      setList(answer);
      setIncoming(inc ? transfersOf(inc) : []);
      setOutgoing(out ? transfersOf(out).filter((x) => x.status === 'sent' && (all || x.fromPointId === sending)) : []);
      setRouteState((cur) => routeAfterLoad(answer, cur, registerPoint));
    } catch (e) {
      setError(transferFailure(e));
    }
  }, [api, admin.id, registerPoint]);

  useEffect(() => {
    void load();
  }, [load]);

  const idsKey = [...new Set(lines.map((l) => l.item._id))].sort().join(',');
  useEffect(() => {
    if (!idsKey) return;
    const seq = ++stockSeq.current;
    api
      .transfers(admin.id)
      .stock(idsKey.split(','))
      .then(
        (a) => seq === stockSeq.current && setStock(stockFrom(a)),
        () => undefined,
      );
  }, [idsKey, api, admin.id]);

  const calls = api.transfers(admin.id);
  const points = list?.points ?? [];
  const all = allPointsView(registerPoint, list?.ownPointId);
  const ownFixed = hasOwnPoint(list?.ownPointId);
  const tierCode = defaultTierCode(tiers);
  const tierName = tiers.find((x) => x.code === tierCode)?.name ?? tierCode;
  const sumText = (sum: number) =>
    tiers.length > 1 ? t('transferSumTier', { tier: tierName, sum: formatMoney(sum) }) : t('transferSum', { sum: formatMoney(sum) });
  const nameOf = (id: string | undefined, carried: string | undefined) => failureText(t, [pointName(id, points, carried)]);
  const fromName = (d: Transfer) => nameOf(d.fromPointId, d.fromPointName);
  const toName = (d: Transfer) => nameOf(d.toPointId, d.toPointName);

  const add = (item: CatalogItem) => {
    setError(null);
    setLines((l) => addEntered(l, item));
  };

  const send = async () => {
    if (busy) return;
    const refused = sendCheck(route, lines);
    if (refused) return setError(refused);
    if (!sendUuid.current) sendUuid.current = uuid();
    setBusy(true);
    setError(null);
    setSuccess('');
    try {
      const request = transferRequest(
        route,
        lines.map((l) => ({ itemId: l.item._id, quantity: l.qty })),
      );
      const made = await createTransfer(api, admin.id, request, sendUuid.current);
      sendUuid.current = null;
      setLinesState([]);
      setStock({});
      setSuccess(t(made?.status === 'sent' ? 'transferSent' : 'transferPosted', { no: String(made?.docNo ?? '') }));
      await load();
    } catch (e) {
      setError(transferFailure(e));
    } finally {
      setBusy(false);
    }
  };

  const open = async (x: Transfer, receiving: boolean) => {
    setError(null);
    setSuccess('');
    try {
      const doc = transferOf(await calls.get(x._id)) ?? x;
      setCancelAsk(false);
      setOpened({ doc, receiving, got: (doc.lines ?? []).map((l) => l.quantity) });
    } catch (e) {
      setError(transferFailure(e));
    }
  };

  const settle = async (what: 'receive' | 'cancel') => {
    if (!opened || busy) return;
    const { doc } = opened;
    setBusy(true);
    setError(null);
    try {
      if (what === 'receive') {
        await calls.receive(
          doc._id,
          opened.got.map((receivedQuantity, position) => ({ position, receivedQuantity })),
        );
        setSuccess(t('transferReceived', { no: String(doc.docNo) }));
      } else {
        await calls.cancel(doc._id);
        setSuccess(t('transferCancelled', { no: String(doc.docNo), from: fromName(doc) }));
      }
      setOpened(null);
      setCancelAsk(false);
      await load();
    } catch (e) {
      setError(transferFailure(e, what === 'cancel'));
    } finally {
      setBusy(false);
    }
  };

  const errorLine = error && (
    <div class="error-text" role="alert">
      {failureText(t, [error])}
    </div>
  );

  if (qtyPage?.kind === 'line') {
    const item = qtyPage.item;
    const line = lines.find((l) => l.item._id === item._id);
    return (
      <NumberStepDialog
        title={item.name}
        unit={item.unit ?? ''}
        initial={line?.qty ?? 1}
        validate={(n) => (n <= 0 ? t('enterNumber') : null)}
        onBack={() => setQtyPage(null)}
        onOk={(qty) => {
          setQtyPage(null);
          setLines((l) => l.map((x) => (x.item._id === item._id ? { ...x, qty } : x)));
        }}
      />
    );
  }
  if (qtyPage?.kind === 'got' && opened) {
    const line = (opened.doc.lines ?? [])[qtyPage.position];
    return (
      <NumberStepDialog
        title={`${line.name} · ${t('transferGotQty')}`}
        unit={line.unit}
        initial={opened.got[qtyPage.position]}
        validate={(n) => {
          const refused = receivedQtyError(n, line.quantity);
          return refused ? failureText(t, [refused]) : null;
        }}
        onBack={() => setQtyPage(null)}
        onOk={(qty) => {
          setQtyPage(null);
          setOpened({ ...opened, got: opened.got.map((q, i) => (i === qtyPage.position ? qty : q)) });
        }}
      />
    );
  }

  if (!list) return <div class="stock-panel">{errorLine ?? <div class="muted">{t('loading')}</div>}</div>;
  if (list.ownPointId === NO_OWN_POINT) return <div class="stock-panel drawer-warning">{t('transferNoOwnPoint')}</div>;
  if (points.length < 2) return <div class="stock-panel drawer-warning">{t('transferNeedPoints')}</div>;

  const summary = (x: Transfer) => {
    const sum = x.sums?.tiers?.[tierCode];
    return [
      x.sentAt ? formatDateTime(x.sentAt) : '',
      t('transferLinesCount', { n: x.linesCount ?? x.lines?.length ?? 0 }),
      x.sums ? formatMoney(sum ?? 0) : '',
      x.sentBy ?? '',
    ]
      .filter(Boolean)
      .join(' · ');
  };

  if (opened) {
    const { doc, receiving } = opened;
    const docLines = doc.lines ?? [];
    const priced = docLines.some((l) => l.prices?.tiers && Object.keys(l.prices.tiers).length > 0);
    const sent = sentSum(docLines, tierCode);
    const got = receiving ? receivedSum(docLines, opened.got, tierCode) : sent;
    const sumLine = priced && (
      <div class="stock-total">
        {got === sent ? sumText(sent) : `${t('transferGotSum', { got: formatMoney(got), sent: formatMoney(sent) })}${tiers.length > 1 ? ` (${tierName})` : ''}`}
        {' · '}
        {t(doc.pricesFixed ? 'transferPricesFixed' : 'transferPricesCurrent')}
      </div>
    );
    const inTransit = doc.status === 'sent';
    return (
      <div class="stock-panel transfer-doc">
        <div class="number-step-head">
          <button type="button" class="btn ghost" onClick={() => (setOpened(null), setCancelAsk(false))}>
            {t('back')}
          </button>
          <h3 class="number-step-title">
            {t('transferNo', { no: String(doc.docNo) })}: {fromName(doc)} → {toName(doc)}
          </h3>
        </div>
        {receiving ? (
          <div class="muted">{t('transferReceiveHint')}</div>
        ) : (
          <div class="muted">{[doc.sentAt ? formatDateTime(doc.sentAt) : '', doc.sentBy ?? ''].filter(Boolean).join(' · ')}</div>
        )}
        <ul class="stock-lines">
          {docLines.map((l, i) => {
            const price = linePrice(l, tierCode);
            const qty = receiving ? opened.got[i] : l.quantity;
            return (
              <li key={i} class={receiving && qty < l.quantity ? 'stock-line pending' : 'stock-line'}>
                <div class="stock-line-name">{l.name}</div>
                <div class="muted">
                  {receiving ? t('transferSentQty', { qty: formatQty(l.quantity), unit: l.unit }) : `${formatQty(l.quantity)} ${l.unit}`}
                  {l.prices && ` · ${formatMoney(docLineSum(qty, price))}`}
                </div>
                {receiving && (
                  <div class="stock-line-buttons">
                    <button type="button" class="btn" aria-label={t('transferGotQty')} onClick={() => setQtyPage({ kind: 'got', position: i })}>
                      {formatQty(qty)} {l.unit}
                    </button>
                  </div>
                )}
              </li>
            );
          })}
        </ul>
        {sumLine}
        {errorLine}
        {receiving ? (
          <div class="stock-actions">
            <button type="button" class="btn primary" disabled={busy || !inTransit} onClick={() => void settle('receive')}>
              {busy ? '…' : t('transferReceiveBtn')}
            </button>
          </div>
        ) : cancelAsk ? (
          <div class="stock-ask">
            <span>{t('transferCancelConfirm', { no: String(doc.docNo), from: fromName(doc) })}</span>
            <button type="button" class="btn" onClick={() => setCancelAsk(false)}>
              {t('no')}
            </button>
            <button type="button" class="btn danger" disabled={busy} onClick={() => void settle('cancel')}>
              {busy ? '…' : t('transferCancelYes')}
            </button>
          </div>
        ) : (
          <>
            <div class="muted">{t('transferCancelHint', { from: fromName(doc) })}</div>
            <div class="stock-actions">
              <button type="button" class="btn danger" disabled={busy || !inTransit} onClick={() => setCancelAsk(true)}>
                {t('transferCancelSend')}
              </button>
              {all && (
                <button type="button" class="btn" disabled={busy || !inTransit} onClick={() => setOpened({ ...opened, receiving: true })}>
                  {t('transferReceive')}
                </button>
              )}
            </div>
          </>
        )}
      </div>
    );
  }

  const shortCount = lines.filter((l) => isShort(l, stock, route.from)).length;
  const docList = (docs: Transfer[], heading: string, tag: string, receiving: boolean, showFrom: boolean) =>
    docs.length > 0 && (
      <section>
        <h3 class="stock-heading">{heading}</h3>
        <ul class="stock-docs">
          {docs.map((x) => (
            <li key={x._id} class="stock-doc" data-doc={x._id} onClick={() => void open(x, receiving)}>
              <div>
                {t('transferNo', { no: String(x.docNo) })}
                {receiving ? ` · ${fromName(x)}` : `${showFrom ? `: ${fromName(x)}` : ''} → ${toName(x)}`}
              </div>
              <span class="stock-tag">{tag}</span>
              <div class="muted">{summary(x)}</div>
            </li>
          ))}
        </ul>
      </section>
    );

  return (
    <div class="stock-panel transfers-panel">
      {success && (
        <div class="stock-success" role="status">
          {success}
        </div>
      )}
      {docList(incoming, t('transferIncoming'), t('transferReceive'), true, false)}
      {docList(outgoing, t(all ? 'transferIncoming' : 'transferOutgoing'), t('transferInTransit'), false, all)}
      <h3 class="stock-heading">{t('transferNew')}</h3>
      <div class="stock-route">
        <label class="field">
          {t('transferFrom')}
          <select
            class="input"
            value={route.from}
            disabled={ownFixed}
            onChange={(e) => {
              const from = e.currentTarget.value;
              setRoute({ from, to: otherPoint(from, route.to, points) });
            }}
          >
            {points.map((p) => (
              <option key={p._id} value={p._id}>
                {p.name}
              </option>
            ))}
          </select>
        </label>
        <button type="button" class="btn" disabled={ownFixed} onClick={() => setRoute({ from: route.to, to: route.from })}>
          {t('transferSwap')}
        </button>
        <label class="field">
          {t('transferTo')}
          <select class="input" value={route.to} onChange={(e) => setRoute({ from: route.from, to: e.currentTarget.value })}>
            {points
              .filter((p) => p._id !== route.from)
              .map((p) => (
                <option key={p._id} value={p._id}>
                  {p.name}
                </option>
              ))}
          </select>
        </label>
      </div>
      <StockSearchField
        index={index}
        autoFocus={autoFocus}
        onFound={add}
        onMissing={(code) => (setError({ key: 'transferNotFound', params: { code } }), 'select')}
      />
      <ul class="stock-lines">
        {lines.map((l) => (
          <TransferLineRow
            key={l.item._id}
            t={t}
            line={l}
            have={onHand(stock, l.item._id, route.from)}
            short={isShort(l, stock, route.from)}
            price={itemPrice(l.item, tiers)}
            onStep={(d) => setLines((x) => stepEntered(x, l.item._id, d))}
            onQty={() => setQtyPage({ kind: 'line', item: l.item })}
            onDelete={() => setLines((x) => x.filter((y) => y.item._id !== l.item._id))}
          />
        ))}
      </ul>
      {lines.length > 0 && <div class="stock-total">{sumText(enteredSum(lines, tiers))}</div>}
      {shortCount > 0 && <div class="muted">{t('transferShort', { n: shortCount })}</div>}
      {errorLine}
      <div class="stock-actions">
        <button type="button" class="btn primary" disabled={busy || !lines.length} onClick={() => void send()}>
          {busy ? '…' : t(list.mode === 'receive' ? 'transferSend' : 'transferPost')}
        </button>
      </div>
      <div class="muted">{t(list.mode === 'receive' ? 'transferModeReceive' : 'transferModeInstant')}</div>
    </div>
  );
}

interface TransferLineRowProps {
  t: Translate;
  line: EnteredLine;
  have: number | undefined;
  short: boolean;
  price: number;
  onStep(direction: 1 | -1): void;
  onQty(): void;
  onDelete(): void;
}

function TransferLineRow({ t, line, have, short, price, onStep, onQty, onDelete }: TransferLineRowProps) {
  const { item, qty } = line;
  return (
    <li class={short ? 'stock-line short' : 'stock-line'} data-item={item._id}>
      <div class="stock-line-name">{item.name}</div>
      <div class="muted">
        {have === undefined ? '…' : t('transferHave', { qty: formatQty(have), unit: item.unit ?? '' })} · {formatMoney(docLineSum(qty, price))}
      </div>
      <div class="stock-line-buttons">
        <button type="button" class="btn" aria-label={t('qtyMinus', { name: item.name })} onClick={() => onStep(-1)}>
          −
        </button>
        <button type="button" class="btn" onClick={onQty}>
          {formatQty(qty)} {item.unit}
        </button>
        <button type="button" class="btn" aria-label={t('qtyPlus', { name: item.name })} onClick={() => onStep(1)}>
          +
        </button>
        <button type="button" class="btn ghost" aria-label={t('delete')} onClick={onDelete}>
          ✕
        </button>
      </div>
    </li>
  );
}
