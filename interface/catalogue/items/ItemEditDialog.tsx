// The item edit dialog: changes one catalogue item from the register (name, barcodes, unit, PLU,
// minimum stock, the price of each tier and the cost) and sends only what changed.
import { useEffect, useId, useMemo, useRef, useState } from 'preact/hooks';
import { Beeps } from '../../foundation/audio/beeps';
import { useTranslator } from '../../foundation/i18n';
import type { PriceTier } from '../../foundation/values/catalogItem';
import { Modal } from '../../foundation/ui/Modal';
import { isApiError } from '../../server/api/apiError';
import { allCodes, emptyBarcodeList, resetCodes, updateCodes } from './barcodeList';
import type { BarcodeListState } from './barcodeList';
import { BarcodeListField } from './BarcodeListField';
import { checkEditForm, defaultTier, editChangeSet, isEmptyChange } from './itemForm';
import type { ItemFormValues } from './itemForm';
import { CostField, MarkupLine, PluField, PriceFields, UnitButtons } from './ItemFields';
import { isPlaceholderName, isWeightBarcode, itemNameMax, normaliseUnit, takenCodeMessage } from './itemRules';
import type { ItemMessage } from './itemRules';
import type { EditorItem, ItemFields, SavedItem } from './itemSave';
import { KeyBurst, isBarcodesInput } from './keyBurst';
import { switchWeightUnit } from './weightSwitch';
import type { WeightCode } from './weightSwitch';
import './items.css';

export interface ItemEditDialogProps {
  itemId: string;
  /** The name shown until the item is loaded. */
  title: string;
  tiers: readonly PriceTier[];
  load: (itemId: string) => Promise<EditorItem>;
  save: (itemId: string, patch: ItemFields, base: ItemFields) => Promise<SavedItem>;
  weightCode?: () => Promise<WeightCode>;
  withMinStock?: boolean;
  offline?: boolean;
  suggest?: (barcode: string) => Promise<string[]>;
  onSaved: (item: SavedItem) => void;
  onClose: () => void;
  /** The clock of the scanner guard (ms). */
  now?: () => number;
}

type Stage = { kind: 'loading' } | { kind: 'failed'; message: string } | { kind: 'editing'; item: EditorItem };

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

export function ItemEditDialog(props: ItemEditDialogProps) {
  const { itemId, title, tiers, load, save, weightCode, withMinStock = true, offline = false, suggest, onSaved, onClose } = props;
  const t = useTranslator();
  const formId = useId();
  const now = props.now ?? (() => performance.now());
  const [stage, setStage] = useState<Stage>({ kind: 'loading' });
  const [name, setName] = useState('');
  const [codes, setCodes] = useState<BarcodeListState>(emptyBarcodeList);
  const [unit, setUnit] = useState('шт');
  const [plu, setPlu] = useState('');
  const [minStock, setMinStock] = useState('');
  const [prices, setPrices] = useState<Record<string, string>>({});
  const [cost, setCost] = useState('');
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const burst = useMemo(() => new KeyBurst(), []);

  // What late answers read: the dialog may have closed, the name or unit moved on.
  const alive = useRef(true);
  const latest = useRef({ name, codes, unit, saving });
  latest.current = { name, codes, unit, saving };
  useEffect(() => () => void (alive.current = false), []);

  const loadRef = useRef(load);
  const suggestRef = useRef(suggest);
  useEffect(() => {
    void (async () => {
      let item: EditorItem;
      try {
        item = await loadRef.current(itemId);
      } catch (e) {
        if (alive.current) setStage({ kind: 'failed', message: errorText(e) });
        return;
      }
      if (!alive.current) return;
      setName(item.name ?? '');
      setCodes(resetCodes(item.barcodes ?? []));
      setUnit(normaliseUnit(item.unit));
      setPlu(item.weightPlu ? String(item.weightPlu) : '');
      setMinStock(item.minStock === null || item.minStock === undefined ? '' : String(item.minStock));
      setPrices(Object.fromEntries((item.sellPrice ?? []).map((p) => [p.tierCode, String(p.value)])));
      setCost(item.purchasePrice ? String(item.purchasePrice) : '');
      setStage({ kind: 'editing', item });
      const ask = suggestRef.current;
      const code = (item.barcodes ?? []).find((c) => !isWeightBarcode(c));
      if (!ask || !code || !isPlaceholderName(item.name ?? '')) return;
      try {
        const names = await ask(code);
        if (!alive.current || names.length === 0) return;
        setSuggestions(names);
        if (isPlaceholderName(latest.current.name)) setName(names[0]);
      } catch {
        // No suggestions: the name stays as it is.
      }
    })();
  }, [itemId]);

  const values = (): ItemFormValues => ({ name, codes: allCodes(codes), unit, pluText: plu, minStockText: minStock, prices, costText: cost });
  const show = (m: ItemMessage) => setError(t(m.key, m.params));

  const onUnit = (next: string) => {
    const before = unit;
    setUnit(next);
    latest.current.unit = next;
    void switchWeightUnit(before, next, {
      codes: () => allCodes(latest.current.codes),
      updateCodes: (f) => setCodes((s) => updateCodes(s, f)),
      setPlu: (f) => setPlu((p) => f(p)),
      weightCode,
      stillWeighed: () => alive.current && latest.current.unit === next,
    }).catch((e: unknown) => alive.current && setError(errorText(e)));
  };

  const submit = async () => {
    if (stage.kind !== 'editing' || latest.current.saving) return;
    const checked = checkEditForm(values(), tiers);
    if (!checked.ok) return show(checked.message);
    const change = editChangeSet(stage.item, checked.value, withMinStock);
    if (isEmptyChange(change)) return onClose();
    setSaving(true);
    latest.current.saving = true;
    setError('');
    try {
      const saved = await save(stage.item._id, change.patch, change.base);
      if (alive.current) onSaved(saved);
    } catch (e) {
      if (!alive.current) return;
      const taken = takenCodeMessage(e);
      if (taken) show(taken);
      else if (isApiError(e) && e.status === 409 && /price would become 0/i.test(e.message)) setError(t('itemEditZeroPrice'));
      else setError(errorText(e));
    } finally {
      if (alive.current) setSaving(false);
      latest.current.saving = false;
    }
  };

  const guardKeys = (e: KeyboardEvent) => {
    if (!burst.tooSoon(now()) || isBarcodesInput(e.target)) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Enter') Beeps.notFound();
  };

  const editing = stage.kind === 'editing' ? stage.item : null;
  const main = defaultTier(tiers);
  const footer = (
    <>
      <button type="button" class="btn" onClick={onClose}>
        {t('cancel')}
      </button>
      {editing && (
        <button type="submit" form={formId} class="btn primary" data-action="item-save" disabled={saving}>
          {saving ? t('itemEditSaving') : t('save')}
        </button>
      )}
    </>
  );

  return (
    <Modal title={t('itemEditTitle', { name: editing?.name || title })} onClose={onClose} footer={footer} width={560} className="item-dialog item-edit">
      {stage.kind === 'loading' && <div class="muted">{t('itemEditLoading')}</div>}
      {stage.kind === 'failed' && <div class="error-text item-error">{stage.message}</div>}
      {editing && (
        <form
          id={formId}
          class="item-form"
          onKeyDownCapture={guardKeys}
          onSubmit={(e) => {
            e.preventDefault();
            void submit();
          }}
        >
          <div class="item-hint muted">{t('itemEditHint')}</div>
          {(offline || editing.partial) && <div class="item-hint item-hint--offline">{t('itemEditOfflineHint')}</div>}
          <label class="field">
            <span>{t('itemName')}</span>
            <input class="input" name="name" maxLength={itemNameMax} value={name} onInput={(e) => setName(e.currentTarget.value)} />
          </label>
          {suggestions.length > 0 && (
            <div class="item-suggestions">
              {suggestions.map((s) => (
                <button type="button" class="btn sm ghost" key={s} onClick={() => setName(s)}>
                  {s}
                </button>
              ))}
            </div>
          )}
          <div class="field">
            <span>{t('itemEditBarcodes')}</span>
            <BarcodeListField value={codes} onChange={setCodes} placeholder={t('itemEditBarcodesHint')} />
          </div>
          <UnitButtons unit={unit} onUnit={onUnit} />
          <PluField unit={unit} value={plu} onChange={setPlu} />
          {withMinStock && !editing.partial && (
            <label class="field">
              <span>{t('itemEditMinStock')}</span>
              <input class="input" name="minStock" inputMode="decimal" value={minStock} onInput={(e) => setMinStock(e.currentTarget.value)} />
            </label>
          )}
          <PriceFields tiers={tiers} prices={prices} onPrice={(code, text) => setPrices((p) => ({ ...p, [code]: text }))} mainCode={main?.code} />
          <CostField value={cost} onChange={setCost} />
          <MarkupLine cost={cost} price={main ? (prices[main.code] ?? '') : ''} />
          {error && (
            <div class="error-text item-error" role="alert">
              {error}
            </div>
          )}
          <button type="submit" hidden tabIndex={-1} aria-hidden="true" />
        </form>
      )}
    </Modal>
  );
}
