// The words for what an administrator's PIN or one-time code came to: only screens turn the
// session's outcomes into text.
import type { Translate } from '../foundation/i18n';
import type { AdminCheck, CodeCheck } from '../server/login/cashierSession';

/** The refusal text of a PIN check; '' when it approved. */
export function adminCheckText(t: Translate, check: AdminCheck): string {
  switch (check.kind) {
    case 'approved':
      return '';
    case 'noRight':
      if (check.purpose === 'minus') return t('minusNoAccess', { name: check.name });
      if (check.purpose === 'delete') return t('deleteNoAccess', { name: check.name });
      return t('drawerNoAccess');
    case 'forbidden':
      return t('drawerNoAccess');
    case 'wrongPin':
      return t('wrongPin');
    case 'locked':
      return t('pinLocked', { s: check.seconds });
    case 'unknownOffline':
      return t('offlinePinUnknown');
    case 'notLinked':
      return t('notConfigured');
    case 'failed':
      return check.message;
  }
}

/** The refusal text of a one-time code; '' when it approved. */
export function codeCheckText(t: Translate, check: CodeCheck): string {
  switch (check.kind) {
    case 'approved':
      return '';
    case 'forbidden':
      return t('drawerNoAccess');
    case 'offline':
      return t('codeOffline');
    case 'used':
      return t('codeUsed');
    case 'expired':
      return t('codeExpired');
    case 'unknown':
      return t('codeUnknown');
    case 'notLinked':
      return t('notConfigured');
    case 'failed':
      return check.message;
  }
}
