// Cart lines made into a stock document in one step (write-off, stock count, transfer) or into
// shelf labels. Documents go to the server at once; each carries a client uuid kept while the
// same document is sent again, so a repeat after an unanswered send never doubles it.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { Modal } from '../../foundation/ui/Modal';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { formatQty } from '../../foundation/values/formatting';
import { newUuid as platformUuid } from '../../foundation/values/uuid';
import { labelCount, labelsForLines } from '../../peripherals/labels/cartLabels';
import { LabelOptions } from '../../peripherals/labels/LabelOptions';
import { loadLabelPrefs, saveLabelPrefs, type PriceLabelPrefs } from '../../peripherals/labels/labelPrefs';
import { printPriceLabels, type PrintReport } from '../../peripherals/labels/printPriceLabels';
import type { PrintBranding } from '../../peripherals/printHeader';
import { isApiError } from '../../server/api/apiError';
import type { DeviceApi } from '../../server/api/deviceApi';
import {
  bulkActions,
  bulkRefusals,
  clientUuidFor,
  documentBody,
  documentLines,
  fixRoute,
  fromIsFixed,
  initialRoute,
  mayTransferByRight,
  transferPointsFrom,
  writeOffReasons,
  COMMENT_MAX,
  type BulkAction,
  type BulkCashier,
  type BulkLine,
  type DocumentAction,
  type PendingDocument,
  type Route,
  type TransferPoints,
  type WriteOffReason,
} from './bulkLogic';
import { stockDocumentsClient, type StockDocumentsClient } from './stockDocumentsClient';
import './bulk.css';

export interface BulkDialogProps<L extends BulkLine = BulkLine> {
  lines: readonly L[];
  cashier: BulkCashier;
  pointOfSale?: { _id?: string; name?: string } | null;
  /** Absent in demo mode: then only labels are offered. */
  api?: DeviceApi;
  itemById(id: string): CatalogItem | undefined;
  shopName: string;
  branding: PrintBranding;
  priceOf(line: L): number | undefined;
  onDone(message: string, keys: string[]): void;
  onClose(): void;
  /** Seams for tests: the document calls, the uuid source, label printing and the options' storage. */
  client?: StockDocumentsClient;
  newUuid?: () => string;
  printLabels?: (...args: Parameters<typeof printPriceLabels>) => Promise<PrintReport> | void;
  labelStorage?: Pick<Storage, 'getItem' | 'setItem'> | null;
}

const actionKey: Record<BulkAction, string> = { writeoff: 'bulkWriteoff', transfer: 'bulkTransfer', stockSet: 'bulkStockSet', labels: 'bulkLabels' };
const goKey: Record<DocumentAction, string> = { writeoff: 'bulkWriteoffGo', transfer: 'bulkTransferGo', stockSet: 'bulkStockGo' };
const doneKey: Record<DocumentAction, string> = { writeoff: 'writeoffDone', transfer: 'transferDone', stockSet: 'stockSetDone' };

const NOT_LOADED: TransferPoints = { loaded: false, points: [] };

export function BulkDialog<L extends BulkLine>(props: BulkDialogProps<L>) {
  const { lines, cashier, pointOfSale, api, onDone, onClose } = props;
  const t = useTranslator();
  const client = useMemo(() => props.client ?? (api ? stockDocumentsClient(api) : undefined), [props.client, api]);
  const [selected, setSelected] = useState<ReadonlySet<string>>(() => new Set(lines.map((l) => l.key)));
  const [action, setAction] = useState<BulkAction | null>(null);
  const [reason, setReason] = useState<WriteOffReason>('damaged');
  const [comment, setComment] = useState('');
  const [points, setPoints] = useState<TransferPoints>(NOT_LOADED);
  const [route, setRoute] = useState<Route>({ from: '', to: '' });
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string[] | null>(null);
  const [prefs, setPrefs] = useState<PriceLabelPrefs>(() => loadLabelPrefs(props.labelStorage));
  const pending = useRef<Partial<Record<DocumentAction, PendingDocument>>>({});

  const mayTransfer = mayTransferByRight(!!client, cashier);
  const registerPointId = pointOfSale?._id || undefined;
  useEffect(() => {
    if (!mayTransfer || !client) return;
    let live = true;
    client.transferPoints(cashier.id).then(
      (answer) => {
        if (!live) return;
        const tp = transferPointsFrom(answer);
        setPoints(tp);
        setRoute(initialRoute(tp, registerPointId));
      },
      () => undefined,
    );
    return () => {
      live = false;
    };
  }, [mayTransfer, client, cashier.id, registerPointId]);

  const refusals = bulkRefusals(!!client, cashier, points);
  const doc = documentLines(lines, selected);
  const chosenLines = lines.filter((l) => selected.has(l.key));
  const labels = labelCount(chosenLines, prefs.perQty);
  const pointName = pointOfSale?.name || t('defaultPoint');

  const toggle = (key: string) =>
    setSelected((s) => {
      const next = new Set(s);
      if (next.has(key)) next.delete(key);
      else next.add(key);
      return next;
    });
  const allSelected = lines.length > 0 && lines.every((l) => selected.has(l.key));

  const changePrefs = (next: PriceLabelPrefs) => {
    setPrefs(next);
    saveLabelPrefs(next, props.labelStorage);
  };

  const choose = (a: BulkAction) => {
    setAction(a);
    setError(null);
  };

  const failure = (e: unknown): string[] => {
    if (isApiError(e) && e.status === 0) return [t('needOnline'), t('stockDocUnknown')];
    if (isApiError(e) && e.status === 403) return [t('bulkNoRight')];
    return [e instanceof Error && e.message ? e.message : String(e)];
  };

  const runDocument = async (a: DocumentAction) => {
    if (!client) return;
    setError(null);
    const body = documentBody(a, { cashierId: cashier.id, pointId: registerPointId, reason, comment, route }, doc.lines);
    const attempt = clientUuidFor(pending.current[a], body, props.newUuid ?? platformUuid);
    pending.current[a] = attempt;
    setBusy(true);
    try {
      const no = await client.post(a, cashier.id, body, attempt.clientUuid);
      delete pending.current[a];
      setBusy(false);
      onDone(t(doneKey[a], { no }), doc.usedKeys);
    } catch (e) {
      setBusy(false);
      setError(failure(e));
    }
  };

  const printLabels = () => {
    const print = props.printLabels ?? printPriceLabels;
    setError(null);
    const printing = print(
      labelsForLines(chosenLines, { itemById: props.itemById, priceOf: props.priceOf, shopName: props.shopName }, prefs.perQty),
      prefs,
      props.branding,
    );
    // A failed print keeps the dialog as it is and says why; a cancelled one says nothing.
    void printing?.then((report) => {
      if (report.outcome === 'failed') setError([t('labelPrintFailed'), ...(report.error ? [report.error] : [])]);
    });
  };

  const badRoute = !route.from || !route.to || route.from === route.to;
  const goDisabled =
    !action ||
    busy ||
    selected.size === 0 ||
    refusals[action] !== null ||
    (action !== 'labels' && doc.lines.length === 0) ||
    (action === 'transfer' && badRoute);

  const goButton = action && (
    <button
      type="button"
      class={action === 'writeoff' ? 'btn danger' : 'btn primary'}
      data-action="bulk-go"
      disabled={goDisabled}
      onClick={() => (action === 'labels' ? printLabels() : void runDocument(action))}
    >
      {busy ? '…' : action === 'labels' ? t('labelPrint', { n: labels }) : t(goKey[action], { n: doc.lines.length })}
    </button>
  );

  const footer = action ? (
    <>
      <button type="button" class="btn" data-action="bulk-cancel" onClick={onClose}>
        {t('cancel')}
      </button>
      {goButton}
    </>
  ) : undefined;

  const commentField = (
    <label class="field">
      {t('comment')}
      <textarea class="input" rows={2} maxLength={COMMENT_MAX} data-field="comment" value={comment} onInput={(e) => setComment(e.currentTarget.value)} />
    </label>
  );

  const fixedFrom = fromIsFixed(points);
  return (
    <Modal title={t('bulkTitle')} onClose={onClose} width={760} className="bulk-dialog" footer={footer}>
      <div class="bulk-actions">
        {bulkActions.map((a) => {
          const refusal = refusals[a];
          return (
            <button
              key={a}
              type="button"
              class={`btn lg bulk-action${action === a ? ' on' : ''}`}
              data-bulk={a}
              aria-pressed={action === a}
              disabled={refusal !== null}
              title={refusal ? t(refusal) : undefined}
              onClick={() => choose(a)}
            >
              <span class="bulk-action__label">{t(actionKey[a])}</span>
              {refusal && <span class="bulk-action__why">{t(refusal)}</span>}
            </button>
          );
        })}
      </div>

      <div class="bulk-lines-head">
        <span data-role="bulk-selected">{t('bulkSelected', { n: selected.size, total: lines.length })}</span>
        <button
          type="button"
          class="btn sm ghost"
          data-action="bulk-all"
          onClick={() => setSelected(allSelected ? new Set() : new Set(lines.map((l) => l.key)))}
        >
          {allSelected ? t('bulkNone') : t('bulkAll')}
        </button>
      </div>
      <ul class="list bulk-lines">
        {lines.map((l) => (
          <li key={l.key} class="list-item bulk-line" data-line={l.key}>
            <label class="bulk-line__pick">
              <input type="checkbox" checked={selected.has(l.key)} onChange={() => toggle(l.key)} />
              <span class="bulk-line__name">
                {l.name}
                {!l.itemId && <span class="muted">{` · ${t('universal')}`}</span>}
              </span>
            </label>
            <span class="bulk-line__qty">
              {formatQty(l.qty)} {l.unit}
            </span>
          </li>
        ))}
      </ul>
      {action && action !== 'labels' && doc.skipped > 0 && (
        <p class="bulk-skip" data-role="bulk-skip">
          {t('bulkUniversalSkip', { n: doc.skipped })}
        </p>
      )}

      {action === 'writeoff' && (
        <div class="bulk-form">
          <label class="field">
            {t('wfReason')}
            <select class="input" data-field="reason" value={reason} onChange={(e) => setReason(e.currentTarget.value as WriteOffReason)}>
              {writeOffReasons.map((r) => (
                <option key={r.value} value={r.value}>
                  {t(r.key)}
                </option>
              ))}
            </select>
          </label>
          {commentField}
          <p class="muted">{t('writeoffHint', { point: pointName })}</p>
        </div>
      )}
      {action === 'stockSet' && (
        <div class="bulk-form">
          <p class="bulk-warn">{t('stockSetHint', { point: pointName })}</p>
          {commentField}
        </div>
      )}
      {action === 'transfer' && (
        <div class="bulk-form bulk-route">
          <label class="field">
            {t('transferFrom')}
            <select
              class="input"
              data-field="from"
              value={route.from}
              disabled={fixedFrom}
              onChange={(e) => setRoute(fixRoute(points.points, e.currentTarget.value, route.to))}
            >
              {points.points.map((p) => (
                <option key={p._id} value={p._id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
          <label class="field">
            {t('transferTo')}
            <select class="input" data-field="to" value={route.to} onChange={(e) => setRoute(fixRoute(points.points, route.from, e.currentTarget.value))}>
              {points.points
                .filter((p) => p._id !== route.from)
                .map((p) => (
                  <option key={p._id} value={p._id}>
                    {p.name}
                  </option>
                ))}
            </select>
          </label>
        </div>
      )}
      {action === 'labels' && <LabelOptions prefs={prefs} onChange={changePrefs} />}
      {error && (
        <div class="error-text bulk-error" role="alert" data-role="bulk-error">
          {error.map((line) => (
            <p key={line}>{line}</p>
          ))}
        </div>
      )}
    </Modal>
  );
}
