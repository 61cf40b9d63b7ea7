// The cash drawer tab of the administrator panel: the cash that should be in the drawer, the moves
// that make it, and the entry of an opening amount, a deposit or a withdrawal.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { Numpad } from '../../foundation/input/Numpad';
import { formatDateTime, formatMoney } from '../../foundation/values/formatting';
import { checkMoveEntry } from './drawerState';
import type { CashMoveKind, DrawerState } from './drawerState';
import type { CashMoveRequest } from './cashMoveAction';
import './drawer.css';

export interface CashDrawerPanelProps {
  admin: { id: string; name: string };
  loadState(): Promise<DrawerState>;
  /** Stores the move and asks for a sync; a rejection leaves the entry open. */
  move(request: CashMoveRequest): Promise<void>;
  /** A new uuid, taken once per entry view so a retried save is the same move. */
  newUuid(): string;
  canOpenDrawer: boolean;
  openDrawer(): void;
  refund(): void;
  /** How often the state is read again while the panel is shown. */
  reloadMs?: number;
}

const ENTRY_TITLE: Record<CashMoveKind, string> = { set: 'drawerSetTitle', in: 'drawerInTitle', out: 'drawerOutTitle' };
const MOVE_TITLE: Record<CashMoveKind, string> = { set: 'drawerOpening', in: 'drawerIn', out: 'drawerOut' };
const SIGN: Record<CashMoveKind, string> = { set: '', in: '+', out: '−' };

interface Entry {
  kind: CashMoveKind;
  uuid: string;
  text: string;
  error: string;
  saving: boolean;
}

export function CashDrawerPanel(props: CashDrawerPanelProps) {
  const t = useTranslator();
  const [state, setState] = useState<DrawerState | null>(null);
  const [entry, setEntry] = useState<Entry | null>(null);
  const { reloadMs = 3000 } = props;
  const live = useRef(true);
  // The latest loader, so a parent that passes a new function each render does not restart the timer.
  const loader = useRef(props.loadState);
  loader.current = props.loadState;

  const reload = useCallback(async () => {
    try {
      const s = await loader.current();
      if (live.current) setState(s);
    } catch {
      // The next reload tries again; the figures shown stay until then.
    }
  }, []);

  useEffect(() => {
    live.current = true;
    void reload();
    const timer = setInterval(() => void reload(), reloadMs);
    return () => {
      live.current = false;
      clearInterval(timer);
    };
  }, [reload, reloadMs]);

  const open = (kind: CashMoveKind) => setEntry({ kind, uuid: props.newUuid(), text: '', error: '', saving: false });

  const save = async () => {
    if (!entry || entry.saving) return;
    const check = checkMoveEntry(entry.kind, entry.text, state);
    if (!check.ok) {
      setEntry({ ...entry, error: check.key === 'drawerOutTooMuch' ? t(check.key, { sum: formatMoney(check.sum) }) : t(check.key) });
      return;
    }
    setEntry({ ...entry, saving: true, error: '' });
    try {
      await props.move({ uuid: entry.uuid, kind: entry.kind, amount: check.amount, person: props.admin });
    } catch (e) {
      if (live.current) setEntry({ ...entry, saving: false, error: e instanceof Error ? e.message : String(e) });
      return;
    }
    // The figures are read before the entry closes, so the panel never shows them stale.
    await reload();
    if (live.current) setEntry(null);
  };

  if (entry) {
    return (
      <div class="drawer-entry">
        <h3>{t(ENTRY_TITLE[entry.kind])}</h3>
        <div class="drawer-entry-value">{formatMoney(Number(entry.text.replace(',', '.')) || 0)}</div>
        <div class="drawer-entry-error" role="alert">
          {entry.error}
        </div>
        <Numpad
          value={entry.text}
          onChange={(text) => setEntry({ ...entry, text, error: '' })}
          onOk={() => void save()}
          okLabel={entry.saving ? '…' : t('save')}
        />
        <button type="button" class="btn ghost" onClick={() => setEntry(null)} disabled={entry.saving}>
          {t('back')}
        </button>
      </div>
    );
  }

  const since = state?.since ?? null;
  return (
    <div class="drawer-panel">
      {state &&
        (since ? (
          <div class="drawer-figures">
            <div class="drawer-expected">
              <span>{t('drawerExpected')}</span>
              <b>{formatMoney(state.expected)}</b>
            </div>
            <div class="drawer-row">
              <span>
                {t('drawerOpening')} <small>{t('drawerSince', { at: formatDateTime(since) })}</small>
              </span>
              <span>{formatMoney(state.opening)}</span>
            </div>
            <div class="drawer-row">
              <span>+ {t('drawerCashSales')}</span>
              <span>{formatMoney(state.cashSales)}</span>
            </div>
            <div class="drawer-row">
              <span>+ {t('drawerIn')}</span>
              <span>{formatMoney(state.cashIn)}</span>
            </div>
            <div class="drawer-row">
              <span>− {t('drawerOut')}</span>
              <span>{formatMoney(state.cashOut)}</span>
            </div>
            {state.cashRefunds > 0 && (
              <div class="drawer-row">
                <span>− {t('drawerRefunds')}</span>
                <span>{formatMoney(state.cashRefunds)}</span>
              </div>
            )}
          </div>
        ) : (
          <div class="drawer-warning" role="status">
            {t('drawerNotSet')}
          </div>
        ))}
      <div class="drawer-buttons">
        <button type="button" class="btn" onClick={() => open('set')}>
          {t('drawerSet')}
        </button>
        <button type="button" class="btn" disabled={!since} onClick={() => open('in')}>
          {t('drawerDeposit')}
        </button>
        <button type="button" class="btn" disabled={!since} onClick={() => open('out')}>
          {t('drawerWithdraw')}
        </button>
        {props.canOpenDrawer && (
          <button type="button" class="btn" onClick={props.openDrawer}>
            {t('drawerKick')}
          </button>
        )}
        <button type="button" class="btn" onClick={props.refund}>
          {t('refund')}
        </button>
      </div>
      <h4>{t('drawerHistory')}</h4>
      {state && state.moves.length === 0 && <div class="drawer-empty">{t('drawerEmpty')}</div>}
      <ul class="drawer-history">
        {state?.moves.map((m) => (
          <li key={m.uuid} class="drawer-move">
            <span>
              <b>{t(MOVE_TITLE[m.kind])}</b> <small>{formatDateTime(m.at)}</small> <small>{m.userName}</small>
              {m.status !== 'synced' && <small class="drawer-unsent"> {t('drawerUnsent')}</small>}
            </span>
            <span>
              {SIGN[m.kind]}
              {formatMoney(m.amount)}
            </span>
          </li>
        ))}
      </ul>
    </div>
  );
}
