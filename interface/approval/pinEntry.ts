// The administrator PIN entry: digits only, at most six; six digits submit at once, fewer than
// four never submit, and nothing is submitted while a check is running.
export const PIN_MAX = 6;
export const PIN_MIN = 4;

export interface PinEntryState {
  pin: string;
  busy: boolean;
  error: string;
}

export const emptyPin = (): PinEntryState => ({ pin: '', busy: false, error: '' });

/** The typed text kept to its digits; answers whether it now submits by itself. */
export function typePin(state: PinEntryState, text: string): { state: PinEntryState; submit: boolean } {
  if (state.busy) return { state, submit: false };
  const pin = text.replace(/\D/g, '').slice(0, PIN_MAX);
  return { state: { ...state, pin }, submit: pin.length === PIN_MAX };
}

export const canSubmitPin = (state: PinEntryState): boolean => !state.busy && state.pin.length >= PIN_MIN;

/** The dots shown: at least four, the typed ones filled. */
export function pinDots(state: PinEntryState): boolean[] {
  return Array.from({ length: Math.max(PIN_MIN, state.pin.length) }, (_, i) => i < state.pin.length);
}
