// The purchase tab of the administrator panel: a receipt of goods from a supplier, built as a
// draft kept per administrator and posted to the shop's server once, whatever happens to answers.
import { useEffect, useRef, useState } from 'preact/hooks';
import type { ComponentChildren, ComponentType } from 'preact';
import { Beeps } from '../../foundation/audio/beeps';
import type { CatalogIndex } from '../../foundation/catalog/catalogIndex';
import { findByBarcode } from '../../foundation/catalog/lookup';
import { useTranslator } from '../../foundation/i18n';
import { NumberStepDialog } from '../../foundation/input/NumberStepDialog';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { formatMoney, formatQty } from '../../foundation/values/formatting';
import { defaultTierCode } from '../../foundation/values/tiers';
import { newUuid as platformUuid } from '../../foundation/values/uuid';
import { isTrue } from '../../domain/rights';
import { NewItemDialog as ItemsNewItemDialog } from '../items/NewItemDialog';
import type { NewItemDialogProps } from '../items/NewItemDialog';
import { answeredItem, catalogItemOf } from '../items/itemSave';
import { docLineSum } from './documentTotals';
import {
  addToLines,
  costHint,
  costRecordFrom,
  draftTotal,
  emptyDraft,
  loadDraft,
  pointChoiceNeeded,
  pointUsed,
  postFailure,
  postOutcome,
  proposedCost,
  purchaseDocument,
  saveDraft,
  withLines,
} from './purchaseDraft';
import type { CostRecord, DraftStorage, Point, PurchaseDraft, PurchaseLine } from './purchaseDraft';
import { failureText } from './failureText';
import type { FailureText } from './failureText';
import { StockSearchField } from './StockSearchField';
import './stock.css';
import type { CashierRecord } from '../../server/api/records';

/** The highest purchase price an item editor accepts. */
export const MAX_ITEM_PRICE = 10_000_000;

type Doc = Record<string, unknown>;

export interface PurchaseApi {
  purchases(cashierId: string): {
    meta(): Promise<unknown>;
    costs(ids: string[], supplierId?: string): Promise<unknown>;
    create(doc: Doc): Promise<unknown>;
  };
  createItem(cashierId: string, item: Doc, clientUuid: string): Promise<unknown>;
  autoCode(cashierId: string): Promise<{ code: string }>;
  weightCode(cashierId: string): Promise<{ barcode: string; plu: unknown }>;
}

/** The new item dialog as the panel opens it: purchase mode, saving straight to the server. */
export type PurchaseNewItemDialogProps = Pick<
  NewItemDialogProps,
  'draft' | 'tiers' | 'save' | 'onCreated' | 'onClose' | 'suggest' | 'autoCode' | 'weightCode' | 'scaleCode'
> &
  Required<Pick<NewItemDialogProps, 'taken'>> & { purchase: true };

export interface PurchasePanelProps {
  admin: CashierRecord;
  api: PurchaseApi;
  index: CatalogIndex;
  pointOfSale?: { _id: string; name: string } | null;
  tiers: PriceTier[];
  /** Given when the register has an item editor: then items may be created from the panel. */
  newItem?: {
    suggest?(code: string): Promise<string[]>;
    scaleCode?(code: string): string | null | undefined;
    onAdded?(item: CatalogItem): void;
  };
  /** The dialog that creates an item; the item editors' own unless a test gives another. */
  NewItemDialog?: ComponentType<PurchaseNewItemDialogProps>;
  /** The markup line of the item editors for a typed cost and the sell price. */
  markupHint?(cost: number | null, sell: number): ComponentChildren;
  storage?: DraftStorage | null;
  newUuid?: () => string;
}

type Page =
  | { kind: 'qty'; item: CatalogItem; initial: number; then: 'price' | 'replace' }
  | { kind: 'add'; item: CatalogItem; already: number }
  | { kind: 'price'; item: CatalogItem; qty: number; initial?: number; then: 'add' | 'replace' };

interface Meta {
  points: Point[];
  suppliers: Point[];
}

function pointsFrom(v: unknown): Point[] {
  if (!Array.isArray(v)) return [];
  return v
    .filter((p): p is Record<string, unknown> => typeof p === 'object' && p !== null)
    .map((p) => ({ _id: String(p._id ?? ''), name: String(p.name ?? '') }));
}

function browserStorage(): DraftStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

export function sellPriceOf(item: CatalogItem, tiers: readonly PriceTier[]): number {
  const code = defaultTierCode(tiers);
  return item.sellPrice?.find((p) => p.tierCode === code)?.value ?? 0;
}

export function PurchasePanel(props: PurchasePanelProps) {
  const { admin, api, index, tiers } = props;
  const NewItemDialog = props.NewItemDialog ?? ItemsNewItemDialog;
  const t = useTranslator();
  const uuid = props.newUuid ?? platformUuid;
  const storage = props.storage === undefined ? browserStorage() : props.storage;
  const byId = (id: string) => index.entries.find((e) => e.item._id === id)?.item;
  const [draft, setDraftState] = useState<PurchaseDraft>(() => loadDraft(storage, admin.id, uuid, byId));
  // Every change is written at once, so closing the panel right after it loses nothing.
  const current = useRef(draft);
  const setDraft = (next: PurchaseDraft | ((d: PurchaseDraft) => PurchaseDraft)) => {
    const d = typeof next === 'function' ? next(current.current) : next;
    current.current = d;
    saveDraft(storage, admin.id, d);
    setDraftState(d);
  };
  const [meta, setMeta] = useState<Meta | null>(null);
  const [metaError, setMetaError] = useState('');
  const [page, setPage] = useState<Page | null>(null);
  const [creating, setCreating] = useState<{ draft: { barcode?: string; name?: string }; uuid: string } | null>(null);
  const [error, setError] = useState<FailureText[] | null>(null);
  const [success, setSuccess] = useState('');
  const [posting, setPosting] = useState(false);
  const [clearAsk, setClearAsk] = useState(false);
  // Cost records of this panel for the chosen supplier; a new supplier starts a new cache, and an
  // answer for the old one lands in the old map, out of sight.
  const costs = useRef(new Map<string, CostRecord | null>());
  const asked = useRef(new Set<string>());
  const [, setCostTick] = useState(0);
  const sentCost = useRef<number | undefined>(undefined);

  useEffect(() => {
    let live = true;
    api
      .purchases(admin.id)
      .meta()
      .then(
        (m) => {
          const o = (m ?? {}) as Record<string, unknown>;
          if (live) setMeta({ points: pointsFrom(o.points), suppliers: pointsFrom(o.suppliers) });
        },
        (e: unknown) => live && setMetaError(e instanceof Error ? e.message : String(e)),
      );
    return () => void (live = false);
  }, [api, admin.id]);

  const canCreate = (admin.isOwner === true || isTrue(admin.permissions, 'editItems')) && props.newItem !== undefined;
  const registerPoint = props.pointOfSale?._id || undefined;
  const points = meta?.points ?? [];
  const choosePoint = pointChoiceNeeded(registerPoint, points);
  const total = draftTotal(draft.lines);
  const edit = (lines: PurchaseLine[]) => setDraft((d) => withLines(d, lines, uuid));

  const askCost = (item: CatalogItem) => {
    const map = costs.current;
    if (map.has(item._id) || asked.current.has(item._id)) return;
    asked.current.add(item._id);
    const done = (rec: CostRecord | null) => {
      map.set(item._id, rec);
      setCostTick((n) => n + 1);
    };
    api
      .purchases(admin.id)
      .costs([item._id], draft.supplierId || undefined)
      .then(
        (a) => done(costRecordFrom(((a ?? {}) as { costs?: Record<string, unknown> }).costs?.[item._id])),
        () => done(null),
      );
  };

  const take = (item: CatalogItem) => {
    if (posting) return;
    setError(null);
    setSuccess('');
    setClearAsk(false);
    const listed = draft.lines.find((l) => l.item._id === item._id);
    if (listed) return setPage({ kind: 'add', item: listed.item, already: listed.qty });
    askCost(item);
    setPage({ kind: 'qty', item, initial: 1, then: 'price' });
  };

  const missing = (code: string): 'clear' | 'select' => {
    if (canCreate) {
      setError(null);
      setCreating({ draft: /^\d+$/.test(code) ? { barcode: code } : { name: code }, uuid: uuid() });
      return 'clear';
    }
    setError([{ key: 'purchaseNotFoundNoRight', params: { code } }]);
    Beeps.notFound();
    return 'select';
  };

  const post = async (asNew: boolean) => {
    if (posting) return;
    if (!draft.lines.length) return setError([{ key: 'transferNoLines' }]);
    const pointId = pointUsed(registerPoint, draft.pointId, points);
    if (choosePoint && !pointId) return setError([{ key: 'purchaseNeedPoint' }]);
    let sending = draft;
    if (asNew) {
      const { dupBlock: _lifted, ...rest } = draft;
      sending = { ...rest, uuid: uuid() };
      setDraft(sending);
    } else if (draft.dupBlock) return;
    setError(null);
    setSuccess('');
    setPosting(true);
    const doc = purchaseDocument(sending, pointId);
    try {
      const outcome = postOutcome(doc, await api.purchases(admin.id).create({ ...doc }));
      if (outcome.kind === 'dupChanged') {
        // The uuid stays: pressing again meets the same stored document instead of a second one.
        setDraft((d) => ({ ...d, dupBlock: { n: outcome.n, sum: outcome.sum } }));
      } else {
        setDraft((d) => emptyDraft(uuid(), d.pointId));
        setSuccess(t(outcome.debt ? 'purchaseDoneDebt' : 'purchaseDone', { n: outcome.n, sum: formatMoney(outcome.sum) }));
      }
    } catch (e) {
      setError(postFailure(e));
    } finally {
      setPosting(false);
    }
  };

  if (creating) {
    return (
      <NewItemDialog
        draft={creating.draft}
        tiers={tiers}
        purchase
        save={async (item) => {
          sentCost.current = item.purchasePrice;
          return answeredItem(await api.createItem(admin.id, { ...item }, creating.uuid));
        }}
        onCreated={(created) => {
          const item = catalogItemOf(created);
          props.newItem?.onAdded?.(item);
          setCreating(null);
          costs.current.set(item._id, { supplier: null, last: 0, avg: Number(created.purchasePrice ?? sentCost.current ?? 0) || 0 });
          setPage({ kind: 'qty', item, initial: 1, then: 'price' });
        }}
        onClose={() => setCreating(null)}
        suggest={props.newItem?.suggest}
        scaleCode={props.newItem?.scaleCode}
        autoCode={async () => (await api.autoCode(admin.id)).code}
        weightCode={() => api.weightCode(admin.id)}
        taken={(code) => findByBarcode(index, code)[0]?.name ?? null}
      />
    );
  }

  if (page) {
    const item = page.item;
    const sell = sellPriceOf(item, tiers);
    const back = () => setPage(page.kind === 'price' && page.then === 'add' ? { kind: 'qty', item, initial: page.qty, then: 'price' } : null);
    if (page.kind === 'price') {
      const rec = costs.current.get(item._id);
      if (page.then === 'add' && rec === undefined) {
        return (
          <div class="number-step-page">
            <div class="number-step-head">
              <button type="button" class="btn ghost" onClick={back}>
                {t('back')}
              </button>
              <h3 class="number-step-title">{t('purchaseCost', { name: item.name })}</h3>
            </div>
            <div class="muted">{t('loading')}</div>
          </div>
        );
      }
      // A listed line's price page opens at once; its cost line follows when the record comes.
      const h = rec === undefined ? null : costHint(rec);
      const costLine = h === null ? t('loading') : 'sum' in h ? t(h.key, { sum: formatMoney(h.sum) }) : t(h.key);
      const line = `${costLine}${sell > 0 ? ` · ${t('purchaseSell', { sum: formatMoney(sell) })}` : ''}`;
      return (
        <NumberStepDialog
          key={`price-${item._id}`}
          title={t('purchaseCost', { name: item.name })}
          unit="₸"
          decimal
          required
          initial={page.then === 'add' ? proposedCost(rec ?? null) : page.initial}
          validate={(n) => (n < 0 || n > MAX_ITEM_PRICE ? t('itemBadCost') : null)}
          hint={(typed) => (
            <>
              <div>{line}</div>
              {props.markupHint?.(typed, sell)}
            </>
          )}
          onBack={back}
          onOk={(price) => {
            setPage(null);
            if (page.then === 'add') edit(addToLines(draft.lines, item, page.qty, price));
            else edit(draft.lines.map((l) => (l.item._id === item._id ? { ...l, price } : l)));
          }}
        />
      );
    }
    const positive = (n: number) => (n <= 0 ? t('enterNumber') : null);
    if (page.kind === 'add') {
      return (
        <NumberStepDialog
          key={`add-${item._id}`}
          title={t('purchaseAddQty', { name: item.name })}
          unit={item.unit ?? ''}
          initial={1}
          hint={t('purchaseAlready', { qty: formatQty(page.already), unit: item.unit ?? '' })}
          validate={positive}
          onBack={back}
          onOk={(qty) => {
            setPage(null);
            edit(addToLines(draft.lines, item, qty));
          }}
        />
      );
    }
    return (
      <NumberStepDialog
        key={`qty-${item._id}`}
        title={t('purchaseQty', { name: item.name })}
        unit={item.unit ?? ''}
        initial={page.initial}
        validate={positive}
        onBack={back}
        onOk={(qty) => {
          if (page.then === 'price') return setPage({ kind: 'price', item, qty, then: 'add' });
          setPage(null);
          edit(draft.lines.map((l) => (l.item._id === item._id ? { ...l, qty } : l)));
        }}
      />
    );
  }

  const errorText = draft.dupBlock
    ? t('purchaseDupChanged', { n: draft.dupBlock.n, sum: formatMoney(draft.dupBlock.sum) })
    : error
      ? failureText(t, error)
      : '';
  const suppliers = meta?.suppliers ?? [];

  return (
    <div class="stock-panel purchase-panel">
      {success && (
        <div class="stock-success" role="status">
          {success}
        </div>
      )}
      <div class="muted">{t('purchaseHint')}</div>
      {metaError && <div class="error-text">{metaError}</div>}
      {props.pointOfSale ? (
        <div>{t('purchasePoint', { name: props.pointOfSale.name })}</div>
      ) : (
        choosePoint && (
          <label class="field">
            {t('purchaseChoosePoint')}
            <select class="input" value={draft.pointId} onChange={(e) => setDraft((d) => ({ ...d, pointId: e.currentTarget.value }))}>
              <option value="">{t('purchasePickPoint')}</option>
              {points.map((p) => (
                <option key={p._id} value={p._id}>
                  {p.name}
                </option>
              ))}
            </select>
          </label>
        )
      )}
      <label class="field">
        {t('purchaseSupplier')}
        <select
          class="input"
          value={draft.supplierId}
          onChange={(e) => {
            const supplierId = e.currentTarget.value;
            costs.current = new Map();
            asked.current = new Set();
            setDraft((d) => ({ ...d, supplierId }));
          }}
        >
          <option value="">{t('purchaseNoSupplier')}</option>
          {suppliers.map((s) => (
            <option key={s._id} value={s._id}>
              {s.name}
            </option>
          ))}
        </select>
      </label>
      {draft.supplierId && (
        <div class="seg stock-paid">
          <button type="button" class="btn" aria-pressed={draft.paidAll} onClick={() => setDraft((d) => ({ ...d, paidAll: true }))}>
            {t('purchasePaid')}
          </button>
          <button type="button" class="btn" aria-pressed={!draft.paidAll} onClick={() => setDraft((d) => ({ ...d, paidAll: false }))}>
            {t('purchaseDebt')}
          </button>
          {!draft.paidAll && <span class="muted">{t('purchaseDebtNote')}</span>}
        </div>
      )}
      <div class="stock-search-row">
        <StockSearchField index={index} onFound={take} onMissing={missing} />
        {canCreate && (
          <button type="button" class="btn" title={t('itemNewTitle')} onClick={() => setCreating({ draft: {}, uuid: uuid() })}>
            {t('itemNewOpen')}
          </button>
        )}
      </div>
      <ul class="stock-lines">
        {[...draft.lines].reverse().map((l) => {
          const sell = sellPriceOf(l.item, tiers);
          return (
            <li key={l.item._id} class={sell > 0 && l.price > sell ? 'stock-line below-cost' : 'stock-line'} data-item={l.item._id}>
              <div class="stock-line-name">{l.item.name}</div>
              <div class="muted">
                {formatMoney(docLineSum(l.qty, l.price))}
                {sell > 0 && ` · ${t('purchaseSell', { sum: formatMoney(sell) })}`}
              </div>
              <div class="stock-line-buttons">
                <button type="button" class="btn" disabled={posting} onClick={() => setPage({ kind: 'qty', item: l.item, initial: l.qty, then: 'replace' })}>
                  {formatQty(l.qty)} {l.item.unit}
                </button>
                <button
                  type="button"
                  class="btn"
                  aria-label={t('purchaseLineCost')}
                  disabled={posting}
                  onClick={() => {
                    askCost(l.item);
                    setPage({ kind: 'price', item: l.item, qty: l.qty, initial: l.price, then: 'replace' });
                  }}
                >
                  × {formatMoney(l.price)}
                </button>
                <button
                  type="button"
                  class="btn ghost"
                  aria-label={t('delete')}
                  disabled={posting}
                  onClick={() => edit(draft.lines.filter((x) => x.item._id !== l.item._id))}
                >
                  ✕
                </button>
              </div>
            </li>
          );
        })}
      </ul>
      <div class="stock-total">{t('purchaseTotal', { n: draft.lines.length, sum: formatMoney(total) })}</div>
      {errorText && (
        <div class="error-text" role="alert">
          {errorText}
        </div>
      )}
      {clearAsk ? (
        <div class="stock-ask">
          <span>{t('purchaseClearAsk', { n: draft.lines.length })}</span>
          <button type="button" class="btn" onClick={() => setClearAsk(false)}>
            {t('no')}
          </button>
          <button
            type="button"
            class="btn danger"
            onClick={() => {
              setClearAsk(false);
              setError(null);
              setDraft((d) => ({ ...emptyDraft(uuid(), d.pointId), supplierId: d.supplierId, paidAll: d.paidAll }));
            }}
          >
            {t('purchaseClearYes')}
          </button>
        </div>
      ) : (
        <div class="stock-actions">
          {draft.lines.length > 0 && (
            <button type="button" class="btn ghost" disabled={posting} onClick={() => setClearAsk(true)}>
              {t('purchaseClear')}
            </button>
          )}
          {draft.dupBlock && (
            <button type="button" class="btn" disabled={posting} onClick={() => void post(true)}>
              {t('purchasePostAsNew')}
            </button>
          )}
          <button type="button" class="btn primary" disabled={posting || !draft.lines.length || draft.dupBlock !== undefined} onClick={() => void post(false)}>
            {posting ? '…' : t('purchasePost')}
          </button>
        </div>
      )}
    </div>
  );
}
