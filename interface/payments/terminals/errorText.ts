// The text a cashier sees for a terminal failure; the first matching rule wins.
import type { Translate } from '../../foundation/i18n';
import { TerminalError } from './types';

const BY_MESSAGE: ReadonlyArray<[string, string]> = [
  ['aborted', 'termAborted'],
  ['fraction', 'termFraction'],
  ['kaspiBlocked', 'termKaspiBlocked'],
  ['kaspiAuth', 'termKaspiAuth'],
  ['kaspiSecureOff', 'termKaspiSecureOff'],
  ['kaspiSecureOn', 'termKaspiSecureOn'],
];

const BY_KIND: ReadonlyArray<[TerminalError['kind'], string]> = [
  ['offline', 'termOffline'],
  ['busy', 'termBusy'],
  ['unknown', 'termUnknown'],
];

export function terminalErrorText(error: unknown, t: Translate): string {
  if (!(error instanceof TerminalError)) return error instanceof Error ? error.message : String(error);
  if (error.message === 'terminalMoved') return t('termMoved');
  const kind = BY_KIND.find(([k]) => k === error.kind);
  if (kind) return t(kind[1]);
  const known = BY_MESSAGE.find(([m]) => m === error.message);
  return known ? t(known[1]) : error.message;
}
