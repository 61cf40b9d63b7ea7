// Number entry in a dialog: presets, step buttons and an optional followed live value (a scale).
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { useTranslator } from '../i18n';
import { round3 } from '../values/rounding';
import { Modal } from '../ui/Modal';
import { Numpad } from './Numpad';

export interface StepButton {
  label: ComponentChildren;
  sub?: ComponentChildren;
  add: number;
}

export interface NumberPreset {
  label: string;
  value: number;
  color?: string;
}

export interface NumberDialogProps {
  title: ComponentChildren;
  initial: number;
  left?: StepButton;
  right?: StepButton;
  allowDecimal?: boolean;
  suffix?: ComponentChildren;
  validate?: (n: number) => string | null | undefined;
  onSubmit: (n: number) => void;
  onClose: () => void;
  extra?: ComponentChildren;
  presets?: NumberPreset[];
  format?: (n: number) => string;
  follow?: number;
  status?: ComponentChildren;
}

/** The number a text holds, or null for an empty or non-numeric text. */
export function parseEntry(text: string): number | null {
  if (text.trim() === '') return null;
  const n = Number(text);
  return Number.isFinite(n) ? n : null;
}

/** The numpad shows "," for the decimal point. */
export function displayEntry(text: string): string {
  return text.replace('.', ',');
}

interface Entry {
  text: string;
  fresh: boolean;
  followed: boolean;
  error: string | null;
}

export function NumberDialog({
  title,
  initial,
  left,
  right,
  allowDecimal = true,
  suffix,
  validate,
  onSubmit,
  onClose,
  extra,
  presets,
  format = String,
  follow,
  status,
}: NumberDialogProps) {
  const t = useTranslator();
  const [entry, setEntry] = useState<Entry>({ text: String(initial), fresh: true, followed: false, error: null });

  useEffect(() => {
    if (follow === undefined) return;
    setEntry((e) => (e.fresh ? { ...e, text: String(follow), followed: true, error: null } : e));
  }, [follow]);

  const edited = (text: string) => setEntry({ text, fresh: false, followed: false, error: null });
  const current = parseEntry(entry.text);

  const step = (add: number) => {
    const base = entry.fresh ? 0 : (current ?? 0);
    edited(String(round3(base + add)));
  };

  const submit = () => {
    const n = parseEntry(entry.text);
    if (n === null) return setEntry((e) => ({ ...e, error: t('enterNumber') }));
    const error = validate?.(n);
    if (error) return setEntry((e) => ({ ...e, error }));
    onSubmit(n);
  };

  const hasSteps = !!(left || right);
  const displayClass = ['number-display', entry.fresh ? (entry.followed ? 'followed' : 'fresh') : ''].filter(Boolean).join(' ');
  const stepButton = (s: StepButton | undefined, side: string) =>
    s ? (
      <button type="button" class={`btn number-step number-step-${side}`} onClick={() => step(s.add)}>
        <span class="number-step-label">{s.label}</span>
        {s.sub !== undefined && <span class="number-step-sub">{s.sub}</span>}
      </button>
    ) : (
      <span />
    );

  return (
    <Modal title={title} onClose={onClose} width={hasSteps ? 640 : 400} className="number-dialog">
      {status}
      <div class={hasSteps ? 'number-entry with-steps' : 'number-entry'}>
        {hasSteps && stepButton(left, 'left')}
        <div class="number-entry-main">
          <div class={displayClass} data-testid="number-display">
            <span class="number-display-text">{displayEntry(entry.text)}</span>
            {suffix !== undefined && <span class="number-display-suffix">{suffix}</span>}
          </div>
          {entry.error && <div class="error-text">{entry.error}</div>}
          {presets && presets.length > 0 && (
            <div class="number-presets">
              {presets.map((p) => (
                <button
                  key={`${p.label}:${p.value}`}
                  type="button"
                  class={current === p.value ? 'btn number-preset on' : 'btn number-preset'}
                  onClick={() => edited(String(p.value))}
                >
                  <span class="number-preset-label" style={p.color ? { color: p.color } : undefined}>
                    {p.label}
                  </span>
                  <span class="number-preset-value">{format(p.value)}</span>
                </button>
              ))}
            </div>
          )}
          <Numpad value={entry.text} onChange={edited} onOk={submit} allowDecimal={allowDecimal} replace={entry.fresh} />
        </div>
        {hasSteps && stepButton(right, 'right')}
      </div>
      {extra}
    </Modal>
  );
}
