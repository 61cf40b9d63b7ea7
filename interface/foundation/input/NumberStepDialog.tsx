// Number entry as a page inside a panel (line quantities of purchases and transfers).
import { useState } from 'preact/hooks';
import type { ComponentChildren } from 'preact';
import { useTranslator } from '../i18n';
import { formatQty } from '../values/formatting';
import { round3 } from '../values/rounding';
import { isMeasuredUnit } from '../values/units';
import { Numpad } from './Numpad';
import { parseEntry } from './NumberDialog';

export interface NumberStepDialogProps {
  title: ComponentChildren;
  initial?: number;
  unit: string;
  required?: boolean;
  validate: (n: number) => string | null | undefined;
  onOk: (n: number) => void;
  onBack: () => void;
  hint?: ComponentChildren | ((n: number | null) => ComponentChildren);
  decimal?: boolean;
}

/** The quantity being typed: the shared format, keeping a typed decimal point and its digits visible. */
export function stepValueText(text: string, current: number | null): string {
  const dot = text.indexOf('.');
  if (dot < 0 || current === null) return formatQty(current ?? 0);
  const whole = Math.trunc(current);
  const sign = current < 0 && whole === 0 ? '-' : '';
  return `${sign}${formatQty(whole)},${text.slice(dot + 1)}`;
}

export function NumberStepDialog({ title, initial, unit, required, validate, onOk, onBack, hint, decimal }: NumberStepDialogProps) {
  const t = useTranslator();
  const [text, setText] = useState(initial === undefined ? '' : String(initial));
  // Until the first edit, a key replaces the initial value instead of adding to it.
  const [fresh, setFresh] = useState(true);
  const [error, setError] = useState<string | null>(null);
  const blank = text.trim() === '';
  const current = parseEntry(text);

  const edited = (next: string) => {
    setText(next);
    setFresh(false);
    setError(null);
  };

  const submit = () => {
    if (blank && required) return setError(t('enterNumber'));
    const n = round3(current ?? 0);
    const err = validate(n);
    if (err) return setError(err);
    onOk(n);
  };

  return (
    <div class="number-step-page">
      <div class="number-step-head">
        <button type="button" class="btn ghost" onClick={onBack}>
          {t('back')}
        </button>
        <h3 class="number-step-title">{title}</h3>
      </div>
      <div class="number-display" data-testid="number-step-value">
        {blank && required ? '—' : `${stepValueText(text, current)} ${unit}`}
      </div>
      {error && <div class="error-text">{error}</div>}
      {hint !== undefined && <div class="muted number-step-hint">{typeof hint === 'function' ? hint(current) : hint}</div>}
      <Numpad value={text} onChange={edited} onOk={submit} allowDecimal={decimal ?? isMeasuredUnit(unit)} replace={fresh} />
    </div>
  );
}
