// The root's own screens: loading, the duplicate-window notice, a store that cannot be opened,
// and the no-server notice. The first three stand before the settings are read, so they are in
// Kazakh; each notice's button starts the interface again.
import { useTranslator } from '../foundation/i18n';
import { makeTranslator } from '../foundation/i18n';
import { useHideKeyboardOnMount } from '../foundation/input/OnScreenKeyboard';
import { reloadInterface } from '../foundation/platform/window';

const kazakh = makeTranslator('kk');

export function LoadingScreen() {
  return (
    <div class="loading-screen">
      <img src="/logo.png" width={56} height={56} alt="" />
      <div>{kazakh('loading')}</div>
    </div>
  );
}

export function DuplicateNotice() {
  return <div class="notice-screen notice-screen--dup">{kazakh('dupTab')}</div>;
}

/** Start-up cannot go on without its store: the store's message and a retry, never an endless loading screen. */
export function StoreErrorNotice({ message }: { message: string }) {
  return (
    <div class="notice-screen notice-screen--store-error">
      <p class="notice-screen__message">{message}</p>
      <button type="button" class="btn primary" onClick={() => reloadInterface()}>
        {kazakh('retry')}
      </button>
    </div>
  );
}

export function NoServerNotice() {
  const t = useTranslator();
  return (
    <div class="notice-screen notice-screen--no-server">
      <h1>{t('noServerTitle')}</h1>
      <p>{t('noServerHint')}</p>
      <button type="button" class="btn primary" onClick={() => reloadInterface()}>
        {t('retry')}
      </button>
    </div>
  );
}

/** The sale screen comes up with the on-screen keyboard hidden, whatever the screen before left open. */
export function KeyboardHiddenOnShow() {
  useHideKeyboardOnMount();
  return null;
}
