// @vitest-environment happy-dom
// The settings dialog over a working copy: what each control writes, what Save stores in the
// real store (SQLite through the fake shell) and reads back after a restart, and what it refuses.
import { cleanup, configure, fireEvent, render, waitFor } from '@testing-library/preact';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import type { Translate } from '../../foundation/i18n';
import { openLocalStore } from '../../foundation/store';
import { ToastProvider } from '../../foundation/ui/Toasts';
import { defaultSettings, loadSettings, saveSettings } from '../../foundation/values/settings';
import type { LocalSettings } from '../../foundation/values/settings';
import { installFakeShell } from '../../tests/fakeShell/fakeShell';
import type { FakeShell } from '../../tests/fakeShell/fakeShell';
import { DEFAULT_BRANDING } from '../printHeader';
import { RegisterSettings } from './RegisterSettings';
import type { RegisterSettingsProps } from './RegisterSettings';

const LINUX_UA = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 (KHTML, like Gecko) QtWebEngine/6.4.2 Chrome/102.0.5005.177 Safari/537.36';
const WINDOWS_UA = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/120.0 Safari/537.36';

// The dialog's saves, reloads and server answers take what the machine gives them: a state is awaited
// until the test's own time-out, never against a deadline of a second.
configure({ asyncUtilTimeout: 60_000 });
vi.setConfig({ testTimeout: 90_000 });

let shell: FakeShell;
beforeEach(() => {
  shell = installFakeShell();
});
afterEach(() => {
  cleanup();
  shell.dispose();
});

const text = (el: Element | null | undefined) => el?.textContent?.replace(/\u00a0/g, ' ') ?? null;
const $ = (sel: string) => document.querySelector(sel);
const $$ = (sel: string) => [...document.querySelectorAll(sel)];
const click = (sel: string) => fireEvent.click($(sel)!);
const pick = (setting: string, value: string) => click(`[data-setting="${setting}"] [data-value="${value}"]`);
const marked = (setting: string) => $$(`[data-setting="${setting}"] button.on`).map((b) => b.getAttribute('data-value'));
const switchOn = (setting: string) => ($(`label[data-setting="${setting}"] input`) as HTMLInputElement).checked;
const toggle = (setting: string) => fireEvent.click($(`label[data-setting="${setting}"] input`)!);
const type = (name: string, value: string) => fireEvent.input($(`input[name="${name}"]`)!, { target: { value } });
const tab = (name: string) => click(`.settings-tabs [data-tab="${name}"]`);
const toasts = () =>
  $$('.toast').map(
    (t) => `${t.className.includes('toast-error') ? 'error' : t.className.includes('toast-ok') ? 'ok' : 'info'}: ${text(t.querySelector('.toast-text'))}`,
  );

function open(props: Partial<RegisterSettingsProps> = {}) {
  const all: RegisterSettingsProps = {
    settings: defaultSettings(),
    branding: DEFAULT_BRANDING,
    isOwner: true,
    canMinimize: true,
    demo: false,
    onSave: vi.fn(),
    onClose: vi.fn(),
    onRefreshCatalog: vi.fn(async () => ({})),
    onUnlink: vi.fn(),
    onDemo: vi.fn(),
    catalogUpdatedAt: null,
    itemCount: 0,
    desktop: true,
    userAgent: LINUX_UA,
    listPrinters: async () => [],
    printTest: vi.fn(async () => {}),
    minimize: vi.fn(async () => {}),
    ...props,
  };
  render(
    <LanguageProvider lang={all.settings.lang} setLang={() => {}}>
      <ToastProvider>
        <RegisterSettings {...all} />
      </ToastProvider>
    </LanguageProvider>,
  );
  return all;
}

describe('saving the settings', () => {
  it('every tab round-trips through a save and a restart', async () => {
    const call = (n: string, a?: Record<string, unknown>) => shell.invoke(n, a);
    const store = await openLocalStore({ call, scope: { shopId: 's1' } });
    const stored = await loadSettings(store, true);
    const props = open({
      settings: stored,
      onSave: (s) => saveSettings(store, s),
      listPrinters: async () => ['XP-80', 'POS-58', 'XP-80'],
      displayPanel: (v, onChange) => (
        <button type="button" id="vfd-port" onClick={() => onChange({ ...v, enabled: true, port: 'COM7' })}>
          {v.port || '—'}
        </button>
      ),
    });
    pick('lang', 'ru');
    pick('theme', 'dark');
    pick('touch', 'false');
    pick('layout', 'quick');
    pick('fontScale', '110');
    for (const s of ['fastMode', 'fullscreen', 'pluSearch', 'barcodeSearch']) toggle(s);
    tab('printer');
    pick('printerKind', 'system');
    await waitFor(() => expect($$('[data-printer]').map((b) => b.getAttribute('data-printer'))).toEqual(['XP-80', 'POS-58']));
    click('[data-printer="POS-58"]');
    pick('paperWidth', '58');
    pick('printSend', 'slow');
    for (const s of ['showQr', 'autoPrint', 'printSessionReport']) toggle(s);
    tab('display');
    click('#vfd-port');
    click('[data-action="save"]');
    await waitFor(() => expect(props.onClose).toHaveBeenCalled());
    expect(toasts()).toEqual(['ok: Настройки сохранены']);

    const want: LocalSettings = {
      ...stored,
      lang: 'ru',
      theme: 'dark',
      themePicked: true,
      touch: false,
      layout: 'quick',
      fontScale: 110,
      fastMode: true,
      fullscreen: false,
      pluSearch: true,
      barcodeSearch: false,
      printer: { kind: 'system', name: 'POS-58' },
      paperWidth: 58,
      printSend: 'slow',
      showQr: true,
      autoPrint: false,
      printSessionReport: false,
      vfd: { ...stored.vfd, enabled: true, port: 'COM7' },
    };
    const restarted = await loadSettings(await openLocalStore({ call, scope: { shopId: 's1' } }), true);
    expect(restarted).toEqual(want);

    cleanup();
    open({ settings: restarted, listPrinters: async () => ['XP-80', 'POS-58'], displayPanel: (v) => <span id="vfd-shown">{v.port}</span> });
    expect([marked('lang'), marked('theme'), marked('touch'), marked('layout'), marked('fontScale')]).toEqual([
      ['ru'],
      ['dark'],
      ['false'],
      ['quick'],
      ['110'],
    ]);
    expect(['fastMode', 'fullscreen', 'pluSearch', 'barcodeSearch'].map(switchOn)).toEqual([true, false, true, false]);
    tab('printer');
    await waitFor(() => expect($('[data-printer="POS-58"]')?.className).toBe('list-item on'));
    expect([marked('printerKind'), marked('paperWidth'), marked('printSend')]).toEqual([['system'], ['58'], ['slow']]);
    expect(['showQr', 'autoPrint', 'printSessionReport'].map(switchOn)).toEqual([true, false, false]);
    tab('display');
    expect(text($('#vfd-shown'))).toBe('COM7');
  });

  it('a failed store write shows its error and keeps the dialog and its edits', async () => {
    const props = open({ onSave: async () => Promise.reject(new Error('disk I/O error')) });
    pick('theme', 'dark');
    click('[data-action="save"]');
    await waitFor(() => expect(toasts()).toEqual(['error: Баптаулар сақталмады: disk I/O error']));
    expect([marked('theme'), ($('[data-action="save"]') as HTMLButtonElement).disabled]).toEqual([['dark'], false]);
    expect(props.onClose).not.toHaveBeenCalled();
  });

  it('refuses a network port outside 1-65535 and stores nothing; Cancel keeps the stored settings', async () => {
    const props = open();
    tab('printer');
    pick('printerKind', 'network');
    type('port', '70000');
    click('[data-action="save"]');
    await waitFor(() => expect(toasts()).toEqual(['error: Принтер порты 1-ден 65535-ке дейінгі сан болуы керек']));
    expect(props.onSave).not.toHaveBeenCalled();
    click('[data-action="cancel"]');
    expect(props.onClose).toHaveBeenCalled();
    expect(props.onSave).not.toHaveBeenCalled();
  });
});

describe('the printer target', () => {
  it('starts each kind from the current target or its own start, and takes the fields as the cashier types', async () => {
    const save = async (props: RegisterSettingsProps) => {
      const before = vi.mocked(props.onSave).mock.calls.length;
      click('[data-action="save"]');
      await waitFor(() => expect(vi.mocked(props.onSave).mock.calls.length).toBe(before + 1));
      return vi.mocked(props.onSave).mock.lastCall![0].printer;
    };
    let props = open({ settings: { ...defaultSettings(), printer: { kind: 'system', name: 'Windows Printer' } } });
    tab('printer');
    pick('printerKind', 'network');
    expect([($('input[name="host"]') as HTMLInputElement).value, ($('input[name="port"]') as HTMLInputElement).value]).toEqual(['192.168.1.100', '9100']);
    type('host', '  10.0.0.7 ');
    type('port', '');
    expect(($('input[name="port"]') as HTMLInputElement).value).toBe('9100');
    type('port', '9101');
    pick('printerKind', 'network');
    expect(await save(props)).toEqual({ kind: 'network', host: '10.0.0.7', port: 9101 });
    cleanup();

    props = open();
    tab('printer');
    pick('printerKind', 'system');
    type('printerName', ' Касса принтер ');
    pick('printerKind', 'path');
    expect([($('input[name="path"]') as HTMLInputElement).value, $$('[data-path]').length]).toEqual(['/dev/usb/lp0', 5]);
    click('[data-path="/dev/ttyUSB0"]');
    expect(await save(props)).toEqual({ kind: 'path', path: '/dev/ttyUSB0' });
    cleanup();

    props = open({ userAgent: WINDOWS_UA, listPrinters: async () => Promise.reject(new Error('no scheduler')) });
    tab('printer');
    pick('printerKind', 'system');
    expect(($('input[name="printerName"]') as HTMLInputElement).value).toBe('');
    type('printerName', ' Касса принтер ');
    expect(await save(props)).toEqual({ kind: 'system', name: ' Касса принтер ' });
    pick('printerKind', 'path');
    expect([($('input[name="path"]') as HTMLInputElement).value, $$('[data-path]').length]).toEqual(['COM3', 0]);
    type('path', ' COM4 ');
    expect(await save(props)).toEqual({ kind: 'path', path: 'COM4' });
    pick('printerKind', 'none');
    expect(await save(props)).toEqual({ kind: 'none' });
  });

  it('with printers listed the first is chosen', async () => {
    open({ listPrinters: async () => ['XP-80', 'POS-58'] });
    tab('printer');
    pick('printerKind', 'system');
    await waitFor(() => expect($$('[data-printer]')).toHaveLength(2));
    pick('printerKind', 'none');
    pick('printerKind', 'system');
    expect($('[data-printer="XP-80"]')?.className).toBe('list-item on');
  });
});

describe('the test print', () => {
  it('prints the unsaved copy, is off for no printer and while busy, and reports a failure', async () => {
    let finish: (e?: Error) => void = () => {};
    const printTest = vi.fn((_s: LocalSettings, _t: Translate) => new Promise<void>((ok, fail) => (finish = (e) => (e ? fail(e) : ok()))));
    const props = open({ printTest, onRefreshCatalog: vi.fn(async () => ({})) });
    tab('printer');
    const button = () => $('[data-action="test-print"]') as HTMLButtonElement;
    expect(button().disabled).toBe(true);
    pick('printerKind', 'network');
    pick('paperWidth', '58');
    pick('printSend', 'chunks');
    tab('general');
    pick('lang', 'ru');
    tab('printer');
    click('[data-action="test-print"]');
    expect(button().disabled).toBe(true);
    tab('more');
    expect(($('[data-action="refresh-catalog"]') as HTMLButtonElement).disabled).toBe(true);
    finish();
    await waitFor(() => expect(toasts()).toEqual(['ok: Сынақ принтерге жіберілді']));
    const [used, t] = printTest.mock.calls[0];
    expect([used.paperWidth, used.printSend, used.printer, t('printSend')]).toEqual([
      58,
      'chunks',
      { kind: 'network', host: '192.168.1.100', port: 9100 },
      'Отправка чека',
    ]);

    tab('printer');
    click('[data-action="test-print"]');
    finish(new Error('Connection refused'));
    await waitFor(() => expect(toasts()).toContain('error: Басып шығару: Connection refused'));
    expect(button().disabled).toBe(false);
    click('[data-action="cancel"]');
    expect(props.onSave).not.toHaveBeenCalled();
  });
});

describe('what the dialog offers', () => {
  it('shows minimise, unlink and the demo exit only to whom they belong', async () => {
    const props = open({ canMinimize: false, isOwner: false, demo: true });
    expect($('[data-action="minimize"]')).toBeNull();
    expect([switchOn('barcodeSearch')]).toEqual([true]);
    tab('printer');
    expect(switchOn('showQr')).toBe(false);
    tab('more');
    expect([$('[data-action="unlink"]'), text($('[data-action="demo-exit"]'))]).toEqual([null, 'DEMOДемодан шығу']);
    click('[data-action="demo-exit"]');
    expect(props.onDemo).toHaveBeenCalled();
    cleanup();

    const owner = open({ itemCount: 13674, catalogUpdatedAt: '2026-05-10T09:04:00.000Z' });
    expect(text($('[data-action="minimize"]'))).toBe('Жию (кішірейту)');
    click('[data-action="minimize"]');
    expect([vi.mocked(owner.onClose).mock.calls.length, vi.mocked(owner.minimize!).mock.calls.length]).toEqual([1, 1]);
    tab('more');
    expect(text($('.settings-catalog'))).toMatch(/^13 674 тауар · жаңартылды \d\d\.\d\d\.2026, \d\d:\d\d$/);
    expect(text($('.settings-version'))).toBe('Orvanta Касса, 0.4.36 нұсқасы');
    click('[data-action="unlink"]');
    click('[data-action="unlink-no"]');
    expect(owner.onUnlink).not.toHaveBeenCalled();
    click('[data-action="unlink"]');
    click('[data-action="unlink-yes"]');
    expect(owner.onUnlink).toHaveBeenCalledTimes(1);
  });

  it('outside the desktop shell: two tabs, the QR switch on the general tab, no full screen', () => {
    open({ desktop: false });
    expect($$('.settings-tabs [role="tab"]').map((b) => b.getAttribute('data-tab'))).toEqual(['general', 'more']);
    expect([!!$('label[data-setting="showQr"]'), $('label[data-setting="fullscreen"]'), text($('[data-setting="theme"] [data-value="system"]'))]).toEqual([
      true,
      null,
      'Кабинеттегідей',
    ]);
  });

  it('refreshes the catalogue with a toast either way', async () => {
    const onRefreshCatalog = vi.fn().mockResolvedValueOnce({}).mockRejectedValueOnce(new Error('Нет связи с сервером'));
    open({ onRefreshCatalog });
    tab('more');
    click('[data-action="refresh-catalog"]');
    await waitFor(() => expect(toasts()).toEqual(['ok: Каталог жаңартылды']));
    click('[data-action="refresh-catalog"]');
    await waitFor(() => expect(toasts()).toEqual(['ok: Каталог жаңартылды', 'error: Нет связи с сервером']));
  });
});
