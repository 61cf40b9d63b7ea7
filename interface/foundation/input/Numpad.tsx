// The on-screen digit block for amounts, quantities and PINs; it also takes the physical keys
// and keeps a scanner's burst out of the number.
import { useLayoutEffect, useRef } from 'preact/hooks';
import { useTranslator } from '../i18n';
import { Beeps } from '../audio/beeps';
import { IconBackspace } from '../ui/icons';
import { takesInput } from '../ui/modalStack';
import { digitFromKeyEvent } from './digitKeys';
import { ScannerGuard, applyNumpadKey, isGuardedKey } from './numpadLogic';
import type { NumpadKey } from './numpadLogic';

export interface NumpadProps {
  value: string;
  onChange: (text: string) => void;
  onOk?: () => void;
  allowDecimal?: boolean;
  okLabel?: string;
  keepZeros?: boolean;
  scannerGuard?: boolean;
  showOk?: boolean;
  replace?: boolean;
}

const DIGIT_ROWS: NumpadKey[][] = [
  ['7', '8', '9'],
  ['4', '5', '6'],
  ['1', '2', '3'],
];

function isEditableTarget(target: EventTarget | null): boolean {
  const el = target as HTMLElement | null;
  if (!el || !el.tagName) return false;
  return el.tagName === 'INPUT' || el.tagName === 'TEXTAREA' || el.tagName === 'SELECT' || el.isContentEditable;
}

function isDigit(ch: string): boolean {
  return ch.length === 1 && ch >= '0' && ch <= '9';
}

export function Numpad({
  value,
  onChange,
  onOk,
  allowDecimal = true,
  okLabel,
  keepZeros = false,
  scannerGuard = true,
  showOk = true,
  replace = false,
}: NumpadProps) {
  const t = useTranslator();
  // Keys can come faster than renders; the latest value is what the next key edits.
  const live = useRef({ value, onChange, onOk, rules: { allowDecimal, keepZeros, replace }, scannerGuard });
  live.current = { value, onChange, onOk, rules: { allowDecimal, keepZeros, replace }, scannerGuard };
  const guard = useRef(new ScannerGuard());
  const lastPress = useRef<string | null>(null);
  const rootRef = useRef<HTMLDivElement>(null);

  const press = (key: NumpadKey) => {
    const l = live.current;
    const next = applyNumpadKey(l.value, key, l.rules);
    if (next === null) return;
    l.value = next;
    l.onChange(next);
  };

  // Attached at commit, not after the next frame: keys typed the moment the pad appears count.
  useLayoutEffect(() => {
    const onKeyDown = (e: KeyboardEvent) => {
      // Under an open dialog only the top dialog's numpad hears the keyboard.
      if (isEditableTarget(e.target) || !takesInput(rootRef.current)) return;
      const digit = isDigit(e.key) ? e.key : digitFromKeyEvent(e);
      if (!isGuardedKey(e.key, digit)) return;
      const l = live.current;
      if (l.scannerGuard) {
        const verdict = guard.current.key(performance.now(), l.value, e.key === 'Enter');
        if (verdict.kind === 'swallow') {
          e.preventDefault();
          if (verdict.restore !== undefined && verdict.restore !== l.value) {
            l.value = verdict.restore;
            l.onChange(verdict.restore);
          }
          if (verdict.notFound) Beeps.notFound();
          return;
        }
      }
      e.preventDefault();
      if (digit !== null) press(digit as NumpadKey);
      else if (e.key === '.' || e.key === ',') press(',');
      else if (e.key === 'Backspace') press('back');
      else if (e.key === 'Delete') press('reset');
      else if (e.key === 'Enter') l.onOk?.();
    };
    window.addEventListener('keydown', onKeyDown);
    return () => window.removeEventListener('keydown', onKeyDown);
  }, []);

  // A press that began on another key fires nothing; a click made by the keyboard always fires.
  const keyProps = (id: string, fire: () => void) => ({
    type: 'button' as const,
    onPointerDown: () => {
      lastPress.current = id;
    },
    onClick: (e: MouseEvent) => {
      if (e.detail === 0 || lastPress.current === id) fire();
    },
  });

  const withOk = !!onOk && showOk;
  return (
    <div class="numpad" ref={rootRef}>
      {DIGIT_ROWS.map((row) =>
        row.map((k) => (
          <button key={k} class="numpad-key" {...keyProps(k, () => press(k))}>
            {k}
          </button>
        )),
      )}
      {allowDecimal ? (
        <button class="numpad-key" {...keyProps(',', () => press(','))}>
          ,
        </button>
      ) : (
        <button class="numpad-key" {...keyProps('00', () => press('00'))}>
          00
        </button>
      )}
      <button class="numpad-key" {...keyProps('0', () => press('0'))}>
        0
      </button>
      <button class="numpad-key numpad-back" aria-label={t('backspace')} title={t('backspace')} {...keyProps('back', () => press('back'))}>
        <IconBackspace />
      </button>
      <button class={withOk ? 'numpad-key numpad-reset' : 'numpad-key numpad-reset numpad-span3'} {...keyProps('reset', () => press('reset'))}>
        {t('reset')}
      </button>
      {withOk && (
        <button class="numpad-key numpad-ok" {...keyProps('ok', () => live.current.onOk?.())}>
          {okLabel ?? t('ok')}
        </button>
      )}
    </div>
  );
}
