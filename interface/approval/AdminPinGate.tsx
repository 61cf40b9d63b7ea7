// The administrator's PIN: dots, the error line and a numpad that keeps leading zeros. With
// `self` the cashier is their own administrator and nothing is shown.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useLatest } from '../foundation/ui/useLatest';
import { useTranslator } from '../foundation/i18n';
import { Numpad } from '../foundation/input/Numpad';
import { IconLock } from '../foundation/ui/icons';
import { canSubmitPin, emptyPin, pinDots, typePin, type PinEntryState } from './pinEntry';
import type { CashierRecord } from '../server/api/records';

export interface AdminPinGateProps {
  /** Answers the error text, or '' when the PIN was taken. */
  submit(pin: string): Promise<string>;
  hint?: string;
  self?: CashierRecord | null;
  onSelf?(c: CashierRecord): void;
}

export function AdminPinGate({ submit, hint, self, onSelf }: AdminPinGateProps) {
  const t = useTranslator();
  const [state, setState] = useState<PinEntryState>(emptyPin);
  const live = useRef(state);
  live.current = state;
  const selfDone = useRef(false);
  const onSelfLatest = useLatest(onSelf);

  useEffect(() => {
    if (self && !selfDone.current) {
      selfDone.current = true;
      onSelfLatest.current?.(self);
    }
  }, [self, onSelfLatest]);
  if (self) return null;

  const send = async (pin: string) => {
    const now = { ...live.current, pin };
    if (!canSubmitPin(now)) return;
    setState({ ...now, busy: true });
    const error = await submit(pin);
    setState({ pin: '', busy: false, error });
  };
  const onChange = (text: string) => {
    const { state: next, submit: auto } = typePin(live.current, text);
    live.current = next;
    setState(next);
    if (auto) void send(next.pin);
  };

  return (
    <div class="admin-pin">
      <IconLock size={28} class="admin-pin__lock" />
      <div class="admin-pin__title">{t('drawerPinTitle')}</div>
      {hint && <div class="admin-pin__hint">{hint}</div>}
      <div class="admin-pin__dots" data-typed={state.pin.length}>
        {pinDots(state).map((on, i) => (
          <span key={i} class={on ? 'pin-dot pin-dot--on' : 'pin-dot'} />
        ))}
      </div>
      <div class="admin-pin__error" role="alert">
        {state.error}
      </div>
      <Numpad
        value={state.pin}
        onChange={onChange}
        onOk={() => void send(live.current.pin)}
        okLabel={state.busy ? '…' : t('ok')}
        allowDecimal={false}
        keepZeros
        scannerGuard={false}
      />
    </div>
  );
}
