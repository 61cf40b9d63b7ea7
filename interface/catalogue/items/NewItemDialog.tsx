// The new item dialog: creates a catalogue item on the register, most often for a barcode the
// catalogue does not know. Sale mode puts the item into the cart, purchase mode into the purchase,
// plain mode stays open for the next item and counts them.
import { useEffect, useId, useMemo, useRef, useState } from 'preact/hooks';
import { Beeps } from '../../foundation/audio/beeps';
import { useTranslator } from '../../foundation/i18n';
import type { PriceTier } from '../../foundation/values/catalogItem';
import { Modal } from '../../foundation/ui/Modal';
import { isApiError } from '../../server/api/apiError';
import { allCodes, commitCodes, emptyBarcodeList, resetCodes, updateCodes } from './barcodeList';
import type { BarcodeListState } from './barcodeList';
import { BarcodeListField } from './BarcodeListField';
import { checkNewItemForm, defaultTier, sellOnlyDraft } from './itemForm';
import type { FormField, ItemFormValues, SellOnlyDraft } from './itemForm';
import { CostField, MarkupLine, PluField, PriceFields, UnitButtons } from './ItemFields';
import { isWeightBarcode, itemNameMax, normaliseUnit, refusalItemName, takenBarcode, takenCodeMessage, weightUnit } from './itemRules';
import type { ItemMessage } from './itemRules';
import type { NewItem, SavedItem } from './itemSave';
import { KeyBurst, isBarcodesInput } from './keyBurst';
import { switchWeightUnit } from './weightSwitch';
import type { WeightCode } from './weightSwitch';
import './items.css';

export interface NewItemDraftInput {
  barcode?: string;
  name?: string;
  price?: number;
  unit?: string;
}

export interface NewItemDialogProps {
  draft: NewItemDraftInput;
  tiers: readonly PriceTier[];
  save: (item: NewItem) => Promise<SavedItem>;
  onCreated: (item: SavedItem) => void;
  onClose: () => void;
  suggest?: (barcode: string) => Promise<string[]>;
  autoCode?: () => Promise<string>;
  weightCode?: () => Promise<WeightCode>;
  /** The 7-digit weight barcode of a full label-scale code of this shop, else none. */
  scaleCode?: (code: string) => string | null | undefined;
  /** The name of a catalogue item that already has this barcode, else none. */
  taken?: (code: string) => string | null | undefined;
  sale?: boolean;
  purchase?: boolean;
  sellOnly?: (draft: SellOnlyDraft) => void;
  offline?: boolean;
  /** The clock of the scanner guard (ms). */
  now?: () => number;
}

function errorText(e: unknown): string {
  return e instanceof Error ? e.message : String(e);
}

interface Opening {
  codes: BarcodeListState;
  unit: string;
  scaleLabel: string;
  prices: Record<string, string>;
}

function opening(draft: NewItemDraftInput, tiers: readonly PriceTier[], scaleCode: NewItemDialogProps['scaleCode']): Opening {
  const barcode = draft.barcode ?? '';
  const scale = barcode ? (scaleCode?.(barcode) ?? '') : '';
  const main = defaultTier(tiers);
  const prices: Record<string, string> = {};
  if (main && draft.price !== undefined && draft.price > 0) prices[main.code] = String(draft.price);
  if (scale) return { codes: resetCodes([scale]), unit: weightUnit, scaleLabel: scale, prices };
  return { codes: resetCodes(barcode ? [barcode] : []), unit: normaliseUnit(draft.unit), scaleLabel: '', prices };
}

export function NewItemDialog(props: NewItemDialogProps) {
  const { draft, tiers, save, onCreated, onClose, suggest, autoCode, weightCode, scaleCode, taken, sale, purchase, sellOnly, offline } = props;
  const t = useTranslator();
  const formId = useId();
  const now = props.now ?? (() => performance.now());
  const start = useMemo(() => opening(draft, tiers, scaleCode), [draft, tiers, scaleCode]);
  const [codes, setCodes] = useState<BarcodeListState>(start.codes);
  const [name, setName] = useState(draft.name ?? '');
  const [unit, setUnit] = useState(start.unit);
  const [plu, setPlu] = useState('');
  const [prices, setPrices] = useState<Record<string, string>>(start.prices);
  const [cost, setCost] = useState('');
  const [suggestions, setSuggestions] = useState<string[]>([]);
  const [scaleLabel, setScaleLabel] = useState(start.scaleLabel);
  const [error, setError] = useState('');
  const [saving, setSaving] = useState(false);
  const [codeBusy, setCodeBusy] = useState(false);
  const [count, setCount] = useState(0);
  const burst = useMemo(() => new KeyBurst(), []);
  const main = defaultTier(tiers);

  const refs = {
    barcodes: useRef<HTMLInputElement>(null),
    name: useRef<HTMLInputElement>(null),
    price: useRef<HTMLInputElement>(null),
    cost: useRef<HTMLInputElement>(null),
  };
  const alive = useRef(true);
  useEffect(() => () => void (alive.current = false), []);
  // What late answers and key handlers read.
  const latest = useRef({ name, unit, codes, saving, codeBusy });
  latest.current = { name, unit, codes, saving, codeBusy };
  const asked = useRef({ code: '', putName: '' });
  const suggestRef = useRef(suggest);
  suggestRef.current = suggest;

  const focus = (field: keyof typeof refs) => refs[field].current?.focus();

  const askNames = (code: string | undefined) => {
    const ask = suggestRef.current;
    if (!ask || !code || isWeightBarcode(code) || asked.current.code === code) return;
    asked.current.code = code;
    setSuggestions([]);
    ask(code).then(
      (names) => {
        if (!alive.current || asked.current.code !== code) return;
        setSuggestions(names);
        if (names.length === 0) return;
        const current = latest.current.name;
        if (current.trim() === '' || current === asked.current.putName) {
          setName(names[0]);
          latest.current.name = names[0];
          asked.current.putName = names[0];
        }
      },
      () => {},
    );
  };

  const askRef = useRef(askNames);
  askRef.current = askNames;
  useEffect(() => {
    const first = start.codes.codes[0];
    if (first && !start.scaleLabel) askRef.current(first);
    if (!first) refs.barcodes.current?.focus();
    else if (draft.name) refs.price.current?.focus();
    else refs.name.current?.focus();
    // Once, as the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const values = (list: string[] = allCodes(codes)): ItemFormValues => ({ name, codes: list, unit, pluText: plu, minStockText: '', prices, costText: cost });
  const show = (m: ItemMessage) => setError(t(m.key, m.params));
  const refuseTaken = (hit: { code: string; name: string }) => {
    setError(t('itemNewTaken', { code: hit.code, name: hit.name }));
    refs.barcodes.current?.select();
    Beeps.notFound();
  };

  const onBarcodeEnter = () => {
    let list = allCodes(codes);
    if (list.length === 0) return;
    const scale = list.length === 1 ? scaleCode?.(list[0]) : undefined;
    if (scale) {
      list = [scale];
      setCodes(resetCodes(list));
      setUnit(weightUnit);
      latest.current.unit = weightUnit;
      setScaleLabel(scale);
    }
    const hit = takenBarcode(list, taken);
    if (hit) return refuseTaken(hit);
    setError('');
    setCodes((s) => commitCodes(s));
    Beeps.ok();
    askNames(list[0]);
    focus('name');
  };

  const onUnit = (nextUnit: string) => {
    const before = latest.current.unit;
    setUnit(nextUnit);
    latest.current.unit = nextUnit;
    if (nextUnit !== weightUnit) setScaleLabel('');
    void switchWeightUnit(before, nextUnit, {
      codes: () => allCodes(latest.current.codes),
      updateCodes: (f) => setCodes((s) => updateCodes(s, f)),
      setPlu: (f) => setPlu((p) => f(p)),
      weightCode,
      stillWeighed: () => alive.current && latest.current.unit === nextUnit,
    }).catch((e: unknown) => alive.current && setError(errorText(e)));
  };

  const ownCodeShown = codes.codes.length === 0 && codes.draft.trim() === '' && ((unit === weightUnit && !!weightCode) || !!autoCode);
  const ownCode = async () => {
    if (latest.current.codeBusy) return;
    latest.current.codeBusy = true;
    setCodeBusy(true);
    setError('');
    try {
      if (latest.current.unit === weightUnit && weightCode) {
        const answer = await weightCode();
        if (!alive.current) return;
        setCodes(resetCodes([String(answer.barcode)]));
        const answered = answer.plu === undefined || answer.plu === null ? '' : String(answer.plu);
        setPlu((p) => (p.trim() === '' ? answered : p));
      } else if (autoCode) {
        const code = await autoCode();
        if (!alive.current) return;
        setCodes(resetCodes([code]));
      }
      focus('name');
    } catch (e) {
      if (alive.current) setError(errorText(e));
    } finally {
      latest.current.codeBusy = false;
      if (alive.current) setCodeBusy(false);
    }
  };

  const emptyForm = () => {
    setCodes(emptyBarcodeList);
    setName('');
    setPrices({});
    setCost('');
    setPlu('');
    setUnit('шт');
    setScaleLabel('');
    setSuggestions([]);
    asked.current = { code: '', putName: '' };
    latest.current.unit = 'шт';
    focus('barcodes');
  };

  const submit = async () => {
    if (latest.current.saving) return;
    const list = allCodes(codes);
    const hit = takenBarcode(list, taken);
    if (hit) return refuseTaken(hit);
    const checked = checkNewItemForm(values(list), tiers);
    if (!checked.ok) {
      show(checked.message);
      const focusOf: Partial<Record<FormField, keyof typeof refs>> = { name: 'name', price: 'price', cost: 'cost' };
      const target = checked.message.key === 'itemEditBadPrice' ? undefined : focusOf[checked.field];
      if (target) focus(target);
      return;
    }
    latest.current.saving = true;
    setSaving(true);
    setError('');
    let created: SavedItem;
    try {
      created = await save(checked.value);
    } catch (e) {
      latest.current.saving = false;
      if (!alive.current) return;
      setSaving(false);
      const takenCode = takenCodeMessage(e);
      const holder = refusalItemName(e);
      if (takenCode) show(takenCode);
      else if (isApiError(e) && e.code === 'BARCODE_TAKEN' && holder) setError(t('itemNewTaken', { code: list.join(', '), name: holder }));
      else setError(errorText(e));
      return;
    }
    if (!alive.current) return;
    onCreated(created);
    if (sale || purchase) return;
    latest.current.saving = false;
    setSaving(false);
    setCount((n) => n + 1);
    emptyForm();
  };

  const mainPriceEmpty = () => !main || (prices[main.code] ?? '').trim() === '';
  const onNameKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || !mainPriceEmpty()) return;
    e.preventDefault();
    if (sale) focus('price');
    else if (cost.trim() === '') focus('cost');
    else focus('price');
  };
  const onCostKeyDown = (e: KeyboardEvent) => {
    if (e.key !== 'Enter' || !mainPriceEmpty()) return;
    e.preventDefault();
    focus('price');
  };

  const guardKeys = (e: KeyboardEvent) => {
    if (!burst.tooSoon(now()) || isBarcodesInput(e.target)) return;
    e.preventDefault();
    e.stopPropagation();
    if (e.key === 'Enter') Beeps.notFound();
  };

  const hint = sale ? 'itemNewHintSale' : purchase ? 'itemNewHintPurchase' : 'itemNewHint';
  const primary = sale ? 'itemNewSaveSell' : purchase ? 'itemNewSavePurchase' : 'save';
  const plainDone = !sale && !purchase && count > 0;
  const footer = (
    <>
      <button type="button" class="btn" data-action="item-new-close" onClick={onClose}>
        {plainDone ? t('itemNewDone') : t('cancel')}
      </button>
      {sale && sellOnly && (
        <button type="button" class="btn" data-action="item-sell-only" disabled={saving} onClick={() => sellOnly(sellOnlyDraft(values(), tiers))}>
          {t('itemNewSellOnly')}
        </button>
      )}
      <button type="submit" form={formId} class="btn primary" data-action="item-new-save" disabled={saving}>
        {saving ? t('itemEditSaving') : t(primary)}
      </button>
    </>
  );

  return (
    <Modal title={t('itemNewTitle')} onClose={onClose} footer={footer} width={560} className="item-dialog item-new">
      <form
        id={formId}
        class="item-form"
        onKeyDownCapture={guardKeys}
        onSubmit={(e) => {
          e.preventDefault();
          void submit();
        }}
      >
        <div class="item-hint muted">
          {t(hint)}
          {!sale && !purchase && count > 0 && (
            <>
              {' '}
              <b class="item-new__count">{t('itemNewCount', { n: count })}</b>
            </>
          )}
        </div>
        {offline && <div class="item-hint item-hint--offline">{t('itemNewOfflineHint')}</div>}
        <div class="field">
          <span>{t('itemEditBarcodes')}</span>
          <BarcodeListField
            value={codes}
            onChange={setCodes}
            placeholder={t('itemNewBarcodeHint')}
            inputRef={refs.barcodes}
            onEnter={onBarcodeEnter}
            onLeave={(list) => askNames(list[0])}
            after={
              ownCodeShown && (
                <button type="button" class="btn sm" data-action="item-own-code" disabled={codeBusy} onClick={() => void ownCode()}>
                  {t('itemNewAutoCode')}
                </button>
              )
            }
          />
        </div>
        {scaleLabel && <div class="item-scale-label">{t('itemScaleLabel', { code: scaleLabel })}</div>}
        <label class="field">
          <span>{t('itemName')}</span>
          <input
            ref={refs.name}
            class="input"
            name="name"
            maxLength={itemNameMax}
            value={name}
            onInput={(e) => setName(e.currentTarget.value)}
            onKeyDown={onNameKeyDown}
          />
        </label>
        {suggestions.length > 0 && (
          <div class="item-suggestions">
            {suggestions.map((s) => (
              <button
                type="button"
                class="btn sm ghost"
                key={s}
                onClick={() => {
                  setName(s);
                  asked.current.putName = s;
                  focus('price');
                }}
              >
                {s}
              </button>
            ))}
          </div>
        )}
        <UnitButtons unit={unit} onUnit={onUnit} />
        <PluField unit={unit} value={plu} onChange={setPlu} />
        <CostField value={cost} onChange={setCost} inputRef={refs.cost} onKeyDown={onCostKeyDown} />
        <PriceFields
          tiers={tiers}
          prices={prices}
          onPrice={(code, text) => setPrices((p) => ({ ...p, [code]: text }))}
          mainCode={main?.code}
          markOnlyAmongMany
          placeholders
          mainRef={refs.price}
        />
        <MarkupLine cost={cost} price={main ? (prices[main.code] ?? '') : ''} />
        {error && (
          <div class="error-text item-error" role="alert">
            {error}
          </div>
        )}
        <button type="submit" hidden tabIndex={-1} aria-hidden="true" />
      </form>
    </Modal>
  );
}
