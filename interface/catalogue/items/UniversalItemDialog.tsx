// The free-price item: a line that is not in the catalogue, at a price typed on the spot. On a
// narrow window the fields are read-only and take their text from the dialog's own keys: the
// compact letter keyboard for the name, the numpad for price and quantity.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { Beeps } from '../../foundation/audio/beeps';
import { useTranslator } from '../../foundation/i18n';
import { CompactKeyboard } from '../../foundation/input/CompactKeyboard';
import { digitFromKeyEvent } from '../../foundation/input/digitKeys';
import { Numpad } from '../../foundation/input/Numpad';
import { useOnScreenKeyboard } from '../../foundation/input/OnScreenKeyboard';
import { ScannerGuard, isGuardedKey } from '../../foundation/input/numpadLogic';
import { Modal } from '../../foundation/ui/Modal';
import { cleanDecimalText, itemNameMax, parseNumberText } from './itemRules';
import type { ItemMessage } from './itemRules';
import './items.css';

export interface UniversalItem {
  name: string;
  price: number;
  qty: number;
}

export interface UniversalItemDialogProps {
  onAdd: (item: UniversalItem) => void;
  onClose: () => void;
  /** The clock of the scanner guard (ms). */
  now?: () => number;
}

/** The dialog's checks, in order. */
export function checkUniversal(name: string, priceText: string, qtyText: string): { ok: true; item: UniversalItem } | { ok: false; message: ItemMessage } {
  const trimmed = name.trim();
  if (trimmed === '') return { ok: false, message: { key: 'needName' } };
  const price = parseNumberText(priceText);
  if (price === undefined || !Number.isFinite(price) || !(price > 0)) return { ok: false, message: { key: 'needPrice' } };
  const qty = parseNumberText(qtyText);
  if (qty === undefined || !Number.isFinite(qty) || !(qty > 0)) return { ok: false, message: { key: 'qtyPositive' } };
  return { ok: true, item: { name: trimmed, price, qty } };
}

type Field = 'name' | 'price' | 'qty';

/** The window width at and below which the dialog works on its own keys. */
export const NARROW_WINDOW_PX = 720;

const narrowWindow = () => typeof window !== 'undefined' && window.innerWidth <= NARROW_WINDOW_PX;

export function UniversalItemDialog({ onAdd, onClose, now = () => performance.now() }: UniversalItemDialogProps) {
  const t = useTranslator();
  const keyboard = useOnScreenKeyboard();
  const [name, setName] = useState(() => t('itemDefault'));
  const [price, setPrice] = useState('');
  const [qty, setQty] = useState('1');
  // Decided once, at opening.
  const [narrow] = useState(narrowWindow);
  const [active, setActive] = useState<Field>(narrow ? 'price' : 'name');
  const [justFocused, setJustFocused] = useState(false);
  // The next letter key replaces the whole name (set at opening and when the name is tapped).
  const nameFresh = useRef(true);
  const [error, setError] = useState('');
  const refs = { name: useRef<HTMLInputElement>(null), price: useRef<HTMLInputElement>(null), qty: useRef<HTMLInputElement>(null) };
  const guards = useMemo(() => ({ price: new ScannerGuard(), qty: new ScannerGuard() }), []);
  const live = useRef({ price, qty });
  live.current = { price, qty };

  useEffect(() => {
    if (narrow) return void refs.price.current?.focus();
    const el = refs.name.current;
    el?.focus();
    el?.select();
    // Once, as the dialog opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  const move = (field: Field) => {
    setActive(field);
    refs[field].current?.focus();
  };
  const setNumber = (field: 'price' | 'qty', text: string) => {
    live.current[field] = text;
    if (field === 'price') setPrice(text);
    else setQty(text);
    setError('');
  };

  const typeName = (text: string) => {
    const fresh = nameFresh.current;
    nameFresh.current = false;
    setName((n) => [...(fresh ? text : n + text)].slice(0, itemNameMax).join(''));
  };
  const backspaceName = () => {
    const fresh = nameFresh.current;
    nameFresh.current = false;
    setName((n) => (fresh ? '' : [...n].slice(0, -1).join('')));
  };

  const add = () => {
    const checked = checkUniversal(name, live.current.price, live.current.qty);
    if (!checked.ok) return setError(t(checked.message.key, checked.message.params));
    onAdd(checked.item);
  };

  // A scanner's burst into the price or quantity leaves the field as it was before the burst.
  const numberKeys = (field: 'price' | 'qty', onEnter: () => void) => (e: KeyboardEvent) => {
    const digit = digitFromKeyEvent(e);
    if (isGuardedKey(e.key, digit)) {
      const verdict = guards[field].key(now(), live.current[field], e.key === 'Enter');
      if (verdict.kind === 'swallow') {
        e.preventDefault();
        e.stopPropagation();
        if (verdict.restore !== undefined) setNumber(field, verdict.restore);
        if (verdict.notFound) Beeps.notFound();
        return;
      }
    }
    if (e.key === 'Enter') {
      e.preventDefault();
      onEnter();
    }
  };

  const numberInput = (field: 'price' | 'qty', value: string, onEnter: () => void, placeholder?: string) => (
    <input
      ref={refs[field]}
      class="input"
      name={field}
      inputMode="decimal"
      autoComplete="off"
      value={value}
      placeholder={placeholder}
      readOnly={narrow}
      onClick={narrow && field === 'qty' ? () => setNumber('qty', '') : undefined}
      onFocus={(e) => {
        setActive(field);
        setJustFocused(true);
        e.currentTarget.select();
      }}
      onKeyDown={numberKeys(field, onEnter)}
      onInput={(e) => {
        const el = e.currentTarget;
        const text = cleanDecimalText(el.value, value);
        el.value = text;
        setJustFocused(false);
        setNumber(field, text);
      }}
    />
  );

  const numpadFor = active === 'price' || active === 'qty' ? active : null;
  return (
    <Modal title={t('universalTitle')} onClose={onClose} width={520} className="item-dialog universal-dialog" keepKeyboard>
      <div class="universal-fields">
        <label class="field">
          <span>{t('itemName')}</span>
          <input
            ref={refs.name}
            class="input"
            name="name"
            maxLength={itemNameMax}
            value={name}
            readOnly={narrow}
            onFocus={() => setActive('name')}
            onClick={() => {
              if (!narrow) return;
              setActive('name');
              nameFresh.current = true;
            }}
            onInput={(e) => {
              const text = [...e.currentTarget.value].slice(0, itemNameMax).join('');
              setName(text);
            }}
            onKeyDown={(e) => {
              if (e.key === 'Enter' || (e.key === 'Tab' && !e.shiftKey)) {
                e.preventDefault();
                e.stopPropagation();
                move('price');
              }
            }}
          />
        </label>
        <label class="field">
          <span>{t('priceTg')}</span>
          {numberInput('price', price, () => move('qty'), '0')}
        </label>
        <label class="field">
          <span>{t('qtyShort')}</span>
          {numberInput('qty', qty, add)}
        </label>
      </div>
      {error && (
        <div class="error-text item-error" role="alert">
          {error}
        </div>
      )}
      {numpadFor && (narrow || !keyboard.enabled) ? (
        <Numpad
          value={numpadFor === 'price' ? price : qty}
          onChange={(text) => {
            setJustFocused(false);
            setNumber(numpadFor, text);
          }}
          onOk={add}
          okLabel={t('add')}
          replace={justFocused}
          scannerGuard={false}
        />
      ) : narrow ? (
        <CompactKeyboard onChar={typeName} onBackspace={backspaceName} onDone={() => move('price')} doneLabel={t('toPrice')} />
      ) : (
        <div class="modal-footer">
          <button type="button" class="btn primary" data-action="universal-add" onClick={add}>
            {t('add')}
          </button>
        </div>
      )}
    </Modal>
  );
}
