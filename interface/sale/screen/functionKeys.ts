// The sale screen's function keys: one window listener in the bubble phase, so a dialog's own
// keys come first. Nothing happens while a dialog is open, and a key held down acts once: an
// auto-repeated F4 or F12 must never hold or pay a second time.

export type FunctionKeyAction = 'quick' | 'universal' | 'hold' | 'discount' | 'bulk' | 'receipts' | 'search' | 'pay';

export const FUNCTION_KEYS: Readonly<Record<string, FunctionKeyAction>> = {
  F2: 'quick',
  F3: 'universal',
  F4: 'hold',
  F6: 'discount',
  F7: 'bulk',
  F8: 'receipts',
  F9: 'search',
  F12: 'pay',
};

export interface FunctionKeyDeps {
  dialogOpen(): boolean;
  run(action: FunctionKeyAction): void;
}

type KeyTarget = Pick<Window, 'addEventListener' | 'removeEventListener'>;

export function installFunctionKeys(target: KeyTarget, deps: FunctionKeyDeps): () => void {
  const onKey = (e: KeyboardEvent) => {
    const action = FUNCTION_KEYS[e.key];
    if (!action || deps.dialogOpen()) return;
    e.preventDefault();
    if (e.repeat) return;
    deps.run(action);
  };
  target.addEventListener('keydown', onKey as EventListener);
  return () => target.removeEventListener('keydown', onKey as EventListener);
}
