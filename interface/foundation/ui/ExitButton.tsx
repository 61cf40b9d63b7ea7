// The exit control of full-screen pages without a sale screen (device set-up, cashier log-in).
import { useState } from 'preact/hooks';
import { useTranslator } from '../i18n';
import { isDesktop } from '../platform/shell';
import { zozizVersion } from '../values/version';
import { countHeldCarts, exitApp } from './appExit';
import { IconExit, IconWarning } from './icons';

type ExitStage = { kind: 'rest' } | { kind: 'confirm'; held: number };

// Pressing these buttons must not move the focus from where the cashier was.
const keepFocus = (e: MouseEvent) => e.preventDefault();

export interface ExitButtonProps {
  className?: string;
  /** How many carts are held; the local store's count unless a screen knows better. */
  countHeld?: () => Promise<number>;
  onExit?: () => void;
}

export function ExitButton({ className = 'btn danger', countHeld = countHeldCarts, onExit = () => void exitApp() }: ExitButtonProps) {
  const t = useTranslator();
  const [stage, setStage] = useState<ExitStage>({ kind: 'rest' });

  if (stage.kind === 'rest') {
    return (
      <button type="button" class={className} onMouseDown={keepFocus} onClick={async () => setStage({ kind: 'confirm', held: await countHeld() })}>
        <IconExit />
        <span>{isDesktop() ? t('exitApp') : t('toCabinet')}</span>
      </button>
    );
  }
  const warn = stage.held > 0;
  return (
    <div class={warn ? 'exit-confirm warn' : 'exit-confirm'} role="alert">
      {warn && <IconWarning class="exit-confirm-icon" />}
      <span class="exit-confirm-text">{warn ? t('heldWarnExit', { n: stage.held }) : t('exitAppConfirm')}</span>
      <button type="button" class="btn sm" onMouseDown={keepFocus} onClick={() => setStage({ kind: 'rest' })}>
        {t('no')}
      </button>
      <button type="button" class="btn sm danger" onMouseDown={keepFocus} onClick={onExit}>
        {t('yes')}
      </button>
    </div>
  );
}

export function VersionLabel() {
  return <div class="version-label">v{zozizVersion()}</div>;
}
