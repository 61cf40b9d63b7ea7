// The administrator's "terminals" tab: the saved terminals with their check status, the form that
// adds or edits one (network search, test, Kaspi linking), and the network search of the list.
// A terminal that moved is taken at its new address only here, by the check with adopt.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import type { Translate } from '../../foundation/i18n';
import { useToast } from '../../foundation/ui/Toasts';
import { formatDateTime, newUuid } from '../../foundation/values';
import type { TerminalOp } from '../journal/journal';
import type { TerminalDriver } from '../terminals/driver';
import { terminalErrorText } from '../terminals/errorText';
import type { FoundTerminal, TerminalConfig, TerminalProvider } from '../terminals/types';
import {
  hostInput,
  isSaved,
  newTerminal,
  portInput,
  PROVIDER_NAME,
  switchProvider,
  takeFound,
  terminalToSave,
  testCopy,
  withTerminal,
} from './terminalSettings';
import type { CheckStatus } from './terminalSettings';
import './terminalSettings.css';

export type SettingsDriver = Pick<TerminalDriver, 'loadTerminals' | 'saveTerminals' | 'checkTerminal' | 'findTerminals' | 'registerKaspi'>;

export interface TerminalSettingsPanelProps {
  /** The register's name, sent to a Kaspi terminal when it is linked. */
  zozizName: string;
  driver: SettingsDriver;
  /**
   * Open journal entries naming the terminal: deleting it then needs a confirmation. A rejection
   * (the journal cannot be read) asks too, since it may hold such entries.
   */
  deleteWarning?(terminalId: string): Promise<TerminalOp[]>;
  newId?: () => string;
}

type FormSearch = { s: 'searching' } | { s: 'pick'; found: FoundTerminal[] } | { s: 'none' } | null;

interface FormState {
  t: TerminalConfig;
  isNew: boolean;
  test: CheckStatus | null;
  linking: boolean;
  search: FormSearch;
}

const PROVIDERS: TerminalProvider[] = ['halyk', 'kaspi'];

export function statusText(s: CheckStatus, t: Translate): string {
  if (s.s === 'checking') return t('termChecking');
  if (s.s === 'failed') return s.text;
  return s.id ? `${t('termOnline')} · ID ${s.id}` : t('termOnline');
}

function foundLabel(f: FoundTerminal): { tag: string; where: string } {
  return {
    tag: PROVIDER_NAME[f.provider] + (f.bankId ? ` ID ${f.bankId}` : ''),
    where: `${f.host}:${f.port}` + (f.serial ? ` · S/N ${f.serial}` : ''),
  };
}

export function TerminalSettingsPanel({ zozizName, driver, deleteWarning, newId = newUuid }: TerminalSettingsPanelProps) {
  const t = useTranslator();
  const toast = useToast();
  const [list, setList] = useState<TerminalConfig[]>([]);
  const [status, setStatus] = useState<Record<string, CheckStatus>>({});
  const [form, setForm] = useState<FormState | null>(null);
  const [found, setFound] = useState<FoundTerminal[] | null>(null);
  const [listSearching, setListSearching] = useState(false);
  // `open` is null when the journal could not be read.
  const [deleting, setDeleting] = useState<{ t: TerminalConfig; open: TerminalOp[] | null } | null>(null);
  const live = useRef(true);
  // Answers for a form that was closed or replaced meanwhile are dropped.
  const formGen = useRef(0);

  const check = useCallback(
    (terminal: TerminalConfig) => {
      setStatus((m) => ({ ...m, [terminal.id]: { s: 'checking' } }));
      driver.checkTerminal(terminal, undefined, { adopt: true }).then(
        (answer) => {
          if (!live.current) return;
          setStatus((m) => ({ ...m, [terminal.id]: { s: 'reachable', id: answer.bankId } }));
          // A moved terminal's new address and a learnt bank id are stored by the driver already.
          setList((l) => l.map((x) => (x.id === answer.id ? answer : x)));
        },
        (e: unknown) => live.current && setStatus((m) => ({ ...m, [terminal.id]: { s: 'failed', text: terminalErrorText(e, t) } })),
      );
    },
    [driver, t],
  );

  useEffect(() => {
    live.current = true;
    driver.loadTerminals().then(
      (saved) => {
        if (!live.current) return;
        setList(saved);
        for (const x of saved) check(x);
      },
      // A list that cannot be read is said; saving over it fails on the same read.
      (e: unknown) => live.current && toast(terminalErrorText(e, t), 'error'),
    );
    return () => {
      live.current = false;
    };
  }, [driver, check, toast, t]);

  const patchForm = (gen: number, fn: (f: FormState) => FormState) => setForm((f) => (f && gen === formGen.current ? fn(f) : f));

  const formSearch = async (gen: number) => {
    patchForm(gen, (f) => ({ ...f, search: { s: 'searching' } }));
    let left: FoundTerminal[] = [];
    try {
      const saved = await driver.loadTerminals();
      left = (await driver.findTerminals()).filter((x) => !isSaved(x, saved));
    } catch {
      left = [];
    }
    if (!live.current) return;
    if (left.length === 1) {
      const one = left[0];
      return patchForm(gen, (f) => ({ ...f, t: takeFound(f.t, one), test: { s: 'reachable', id: one.bankId }, search: null }));
    }
    patchForm(gen, (f) => ({ ...f, search: left.length ? { s: 'pick', found: left } : { s: 'none' } }));
  };

  const openForm = (terminal: TerminalConfig, isNew: boolean, search: boolean) => {
    const gen = ++formGen.current;
    setForm({ t: terminal, isNew, test: null, linking: false, search: null });
    if (search) void formSearch(gen);
  };

  const closeForm = () => {
    formGen.current++;
    setForm(null);
  };

  const removeTerminal = async (terminal: TerminalConfig) => {
    setDeleting(null);
    try {
      const next = (await driver.loadTerminals()).filter((x) => x.id !== terminal.id);
      await driver.saveTerminals(next);
      if (live.current) setList(next);
    } catch (e) {
      toast(terminalErrorText(e, t), 'error');
    }
  };

  const askDelete = async (terminal: TerminalConfig) => {
    const open = deleteWarning ? await deleteWarning(terminal.id).catch(() => null) : [];
    if (!live.current) return;
    if (open === null || open.length) setDeleting({ t: terminal, open });
    else await removeTerminal(terminal);
  };

  const listSearch = async () => {
    setListSearching(true);
    try {
      const answer = await driver.findTerminals();
      if (!live.current) return;
      setFound(answer);
    } catch (e) {
      if (live.current) toast(terminalErrorText(e, t), 'error');
    } finally {
      if (live.current) setListSearching(false);
    }
  };

  if (form) {
    return (
      <TerminalForm
        form={form}
        gen={formGen.current}
        setForm={patchForm}
        zozizName={zozizName}
        driver={driver}
        search={formSearch}
        close={closeForm}
        saved={(terminal) => {
          closeForm();
          setList((l) => withTerminal(l, terminal));
          toast(t('saved'), 'ok');
          check(terminal);
        }}
      />
    );
  }

  return (
    <div class="term-settings" data-view="list">
      {list.length === 0 ? (
        <p class="muted term-settings__none">{t('termNone')}</p>
      ) : (
        <ul class="list term-settings__list">
          {list.map((x) => {
            const st = status[x.id];
            return (
              <li key={x.id} class="list-item term-settings__row" data-terminal={x.id}>
                <div class="term-settings__what">
                  <strong>{x.name}</strong>
                  <span class="muted">
                    {PROVIDER_NAME[x.provider]} · {x.host}:{x.port}
                  </span>
                  {st && (
                    <span class={`term-settings__status is-${st.s}`} data-status={st.s}>
                      {statusText(st, t)}
                    </span>
                  )}
                </div>
                <button type="button" class="btn sm" onClick={() => check(x)}>
                  {t('termTest')}
                </button>
                <button type="button" class="btn sm icon" aria-label={t('termEdit')} title={t('termEdit')} onClick={() => openForm({ ...x }, false, false)}>
                  ✎
                </button>
                <button type="button" class="btn sm icon danger" aria-label={t('delete')} title={t('delete')} onClick={() => void askDelete(x)}>
                  🗑
                </button>
              </li>
            );
          })}
        </ul>
      )}
      {deleting && (
        <div class="term-settings__warn" role="alert">
          <p>{deleting.open ? t('termDeleteOpen', { name: deleting.t.name, n: deleting.open.length }) : t('termDeleteUnread', { name: deleting.t.name })}</p>
          <div class="row-gap">
            <button type="button" class="btn" onClick={() => setDeleting(null)}>
              {t('cancel')}
            </button>
            <button type="button" class="btn danger" data-action="delete-anyway" onClick={() => void removeTerminal(deleting.t)}>
              {t('delete')}
            </button>
          </div>
        </div>
      )}
      <div class="row-gap term-settings__actions">
        <button type="button" class="btn primary" onClick={() => openForm(newTerminal(newId()), true, true)}>
          {t('termAdd')}
        </button>
        <button type="button" class="btn" disabled={listSearching} onClick={() => void listSearch()}>
          {t(listSearching ? 'termSearching' : 'termSearch')}
        </button>
      </div>
      {found && (
        <div class="term-settings__found">
          {found.length === 0 ? (
            <p class="muted">{t('termFoundNone')}</p>
          ) : (
            <>
              <h4>{t('termFound')}</h4>
              <ul class="list">
                {found.map((f) => {
                  const label = foundLabel(f);
                  return (
                    <li key={`${f.provider}-${f.host}-${f.port}`} class="list-item term-settings__found-row">
                      <span class="term-settings__tag">{label.tag}</span>
                      <span class="muted">{label.where}</span>
                      {isSaved(f, list) ? (
                        <span class="term-settings__added">{t('termFoundAdded')}</span>
                      ) : (
                        <button type="button" class="btn sm" onClick={() => openForm(newTerminal(newId(), f), true, false)}>
                          {t('termFoundAdd')}
                        </button>
                      )}
                    </li>
                  );
                })}
              </ul>
            </>
          )}
        </div>
      )}
    </div>
  );
}

interface TerminalFormProps {
  form: FormState;
  gen: number;
  setForm(gen: number, fn: (f: FormState) => FormState): void;
  zozizName: string;
  driver: SettingsDriver;
  search(gen: number): Promise<void>;
  close(): void;
  saved(t: TerminalConfig): void;
}

function TerminalForm({ form, gen, setForm, zozizName, driver, search, close, saved }: TerminalFormProps) {
  const t = useTranslator();
  const toast = useToast();
  const [saving, setSaving] = useState(false);
  const x = form.t;
  const edit = (fn: (c: TerminalConfig) => TerminalConfig) => setForm(gen, (f) => ({ ...f, t: fn(f.t) }));
  const needHost = () => {
    if (x.host.trim()) return false;
    toast(t('termNeedIp'), 'error');
    return true;
  };

  const test = async () => {
    if (needHost()) return;
    setForm(gen, (f) => ({ ...f, test: { s: 'checking' } }));
    try {
      const answer = await driver.checkTerminal(testCopy(x));
      setForm(gen, (f) => {
        const { bankId: _b, ...rest } = f.t;
        return { ...f, t: answer.bankId ? { ...rest, bankId: answer.bankId } : rest, test: { s: 'reachable', id: answer.bankId } };
      });
    } catch (e) {
      setForm(gen, (f) => ({ ...f, test: { s: 'failed', text: terminalErrorText(e, t) } }));
    }
  };

  const link = async () => {
    if (needHost()) return;
    setForm(gen, (f) => ({ ...f, linking: true }));
    try {
      const linked = await driver.registerKaspi({ ...x, host: x.host.trim() }, zozizName);
      // The tokens stay in the form until it is saved.
      setForm(gen, (f) => ({
        ...f,
        t: { ...f.t, secure: true, token: linked.token, refreshToken: linked.refreshToken, tokenExp: linked.tokenExp, pin: linked.pin },
        linking: false,
      }));
      toast(t('termKaspiLinked'), 'ok');
    } catch (e) {
      setForm(gen, (f) => ({ ...f, linking: false }));
      toast(terminalErrorText(e, t), 'error');
    }
  };

  const save = async () => {
    const terminal = terminalToSave(x);
    if (!terminal) return void toast(t('termNeedIp'), 'error');
    setSaving(true);
    try {
      await driver.saveTerminals(withTerminal(await driver.loadTerminals(), terminal));
      saved(terminal);
    } catch (e) {
      setSaving(false);
      toast(terminalErrorText(e, t), 'error');
    }
  };

  const kaspi = x.provider === 'kaspi';
  const searching = form.search?.s === 'searching';
  return (
    <div class="term-settings term-form" data-view="form">
      <h3>{t(form.isNew ? 'termAdd' : 'termEdit')}</h3>
      <div class="field">
        <span>{t('termBank')}</span>
        <div class="seg">
          {PROVIDERS.map((p) => (
            <button
              key={p}
              type="button"
              class={x.provider === p ? 'on' : ''}
              aria-pressed={x.provider === p}
              onClick={() => edit((c) => switchProvider(c, p))}
            >
              {PROVIDER_NAME[p]}
            </button>
          ))}
        </div>
      </div>
      <label class="field">
        <span>{t('termName')}</span>
        <input class="input" name="name" value={x.name} onInput={(e) => edit((c) => ({ ...c, name: e.currentTarget.value }))} />
      </label>
      <div class="term-form__address">
        <label class="field">
          <span>{t('ipAddress')}</span>
          <input
            class="input"
            name="host"
            inputMode="decimal"
            placeholder={searching ? t('termSearching') : '192.168.1.50'}
            value={x.host}
            onInput={(e) => {
              const v = hostInput(e.currentTarget.value);
              e.currentTarget.value = v;
              edit((c) => ({ ...c, host: v }));
            }}
          />
        </label>
        <label class="field term-form__port">
          <span>{t('port')}</span>
          <input
            class="input"
            name="port"
            inputMode="numeric"
            value={String(x.port)}
            onInput={(e) => {
              const port = portInput(e.currentTarget.value, x.provider);
              e.currentTarget.value = String(port);
              edit((c) => ({ ...c, port }));
            }}
          />
        </label>
        <button type="button" class="btn" disabled={searching} onClick={() => void search(gen)}>
          {t(searching ? 'termSearching' : 'termSearch')}
        </button>
      </div>
      {form.search?.s === 'none' && <p class="muted term-form__none">{t('termFoundNone')}</p>}
      {form.search?.s === 'pick' && (
        <ul class="list term-form__pick">
          {form.search.found.map((f) => {
            const label = foundLabel(f);
            return (
              <li key={`${f.provider}-${f.host}-${f.port}`}>
                <button
                  type="button"
                  class="list-item term-form__pick-row"
                  onClick={() => setForm(gen, (s) => ({ ...s, t: takeFound(s.t, f), test: { s: 'reachable', id: f.bankId }, search: null }))}
                >
                  <span class="term-settings__tag">{label.tag}</span>
                  <span class="muted">{label.where}</span>
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <p class="muted term-form__hint">{t(kaspi ? 'termKaspiHint' : 'termHalykHint')}</p>
      {kaspi && (
        <div class="settings-section term-form__secure">
          <label class={x.secure ? 'switch on' : 'switch'}>
            <input type="checkbox" name="secure" checked={!!x.secure} onChange={(e) => edit((c) => ({ ...c, secure: e.currentTarget.checked }))} />
            <span class="switch-track" />
            <span>{t('termKaspiSecure')}</span>
          </label>
          {x.secure && (
            <>
              <p class="muted">{t('termKaspiRegisterHint')}</p>
              <div class="row-gap">
                <button type="button" class="btn" data-action="link" disabled={form.linking} onClick={() => void link()}>
                  {t(form.linking ? 'termKaspiWaitAllow' : x.token ? 'termKaspiRelink' : 'termKaspiLink')}
                </button>
                {x.token && x.tokenExp && <span class="term-form__till">{t('termKaspiTokenTill', { at: formatDateTime(x.tokenExp) })}</span>}
              </div>
            </>
          )}
        </div>
      )}
      <div class="row-gap term-form__test">
        <button type="button" class="btn" disabled={form.test?.s === 'checking'} onClick={() => void test()}>
          {t('termTest')}
        </button>
        {form.test && (
          <span class={`term-settings__status is-${form.test.s}`} data-status={form.test.s}>
            {statusText(form.test, t)}
          </span>
        )}
      </div>
      <div class="row-gap term-form__buttons">
        <button type="button" class="btn" onClick={close}>
          {t('back')}
        </button>
        <button type="button" class="btn" onClick={close}>
          {t('cancel')}
        </button>
        <button type="button" class="btn primary" disabled={saving} onClick={() => void save()}>
          {t('save')}
        </button>
      </div>
    </div>
  );
}
