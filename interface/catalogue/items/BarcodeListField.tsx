// The barcodes field of the item editors: one chip per code (press it to fix it, the cross to
// remove it) and an input that takes typed or scanned codes.
import type { Ref } from 'preact';
import { useTranslator } from '../../foundation/i18n';
import { digitFromKeyEvent } from '../../foundation/input/digitKeys';
import { IconClose } from '../../foundation/ui/icons';
import { allCodes, commitCodes, editCode, removeCode, typeCodes } from './barcodeList';
import type { BarcodeListState } from './barcodeList';
import { BARCODES_INPUT } from './keyBurst';

export interface BarcodeListFieldProps {
  value: BarcodeListState;
  /**
   * Takes a step of the list. A step, not a new state: leaving the input right after Enter (the
   * focus moving on) comes before the dialog renders again, and must build on Enter's result.
   */
  onChange: (step: (s: BarcodeListState) => BarcodeListState) => void;
  placeholder: string;
  /** The dialog's own Enter action; without it Enter commits. */
  onEnter?: () => void;
  /** Called with the full list when the input is left (a non-blank draft is committed first). */
  onLeave?: (codes: string[]) => void;
  inputRef?: Ref<HTMLInputElement>;
  id?: string;
  /** Beside the input, e.g. the own-code button. */
  after?: preact.ComponentChildren;
}

export function BarcodeListField({ value, onChange, placeholder, onEnter, onLeave, inputRef, id, after }: BarcodeListFieldProps) {
  const t = useTranslator();
  const input = (el: EventTarget | null) => el as HTMLInputElement;

  const onKeyDown = (e: KeyboardEvent) => {
    const el = input(e.currentTarget);
    if (e.key === 'Enter') {
      e.preventDefault();
      if (onEnter) onEnter();
      else onChange(commitCodes);
      return;
    }
    if (e.key === 'Backspace' && el.value === '' && el.selectionStart === 0 && el.selectionEnd === 0 && value.codes.length > 0) {
      e.preventDefault();
      onChange((s) => (s.codes.length ? editCode(s, s.codes[s.codes.length - 1]) : s));
      return;
    }
    // A digit key under a layout that types letters there: the digit goes in.
    const digit = digitFromKeyEvent(e);
    if (digit !== null && e.key !== digit && [...e.key].length === 1) {
      e.preventDefault();
      const start = el.selectionStart ?? el.value.length;
      const end = el.selectionEnd ?? start;
      const text = el.value.slice(0, start) + digit + el.value.slice(end);
      onChange((s) => typeCodes(s, text));
    }
  };

  return (
    <div
      class="barcode-field input"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) {
          e.preventDefault();
          (e.currentTarget.querySelector(`[${BARCODES_INPUT}]`) as HTMLInputElement | null)?.focus();
        }
      }}
    >
      {value.codes.map((code) => (
        <span class="barcode-chip" key={code} data-code={code}>
          <button type="button" class="barcode-chip__code" title={t('itemBarcodeFix')} onClick={() => onChange((s) => editCode(s, code))}>
            {code}
          </button>
          <button type="button" class="barcode-chip__remove" aria-label={t('remove')} title={t('remove')} onClick={() => onChange((s) => removeCode(s, code))}>
            <IconClose />
          </button>
        </span>
      ))}
      <input
        ref={inputRef}
        id={id}
        class="barcode-field__input"
        {...{ [BARCODES_INPUT]: '' }}
        inputMode="numeric"
        autoComplete="off"
        value={value.draft}
        placeholder={value.codes.length > 0 ? t('itemBarcodeMore') : placeholder}
        onInput={(e) => {
          const text = input(e.currentTarget).value;
          onChange((s) => typeCodes(s, text));
        }}
        onKeyDown={onKeyDown}
        onBlur={() => {
          onChange((s) => (s.draft.trim() !== '' ? commitCodes(s) : s));
          onLeave?.(allCodes(value));
        }}
      />
      {after}
    </div>
  );
}
