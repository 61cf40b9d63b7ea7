// The register settings dialog: every edit goes to a working copy of the settings, which only
// Save hands on. The printer tab builds the printer target and prints a test page with the
// unsaved copy; the display tab hosts the customer display's own panel.
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { makeTranslator, useTranslator } from '../../foundation/i18n';
import type { Translate } from '../../foundation/i18n';
import { isDesktop } from '../../foundation/platform/shell';
import { minimizeWindow } from '../../foundation/platform/window';
import { Modal } from '../../foundation/ui/Modal';
import { useToast } from '../../foundation/ui/Toasts';
import { formatCount, formatDateTime } from '../../foundation/values/formatting';
import { fontScaleOptions, fullscreenSetting, networkPrinterPort, paperWidthOptions, printSendModes } from '../../foundation/values/settings';
import type { LocalSettings, PrintSendMode, VfdConfig } from '../../foundation/values/settings';
import { zozizVersion } from '../../foundation/values/version';
import { listPrinters as shellPrinters, sendToPrinter, testPageBytes } from '../printDriver';
import type { PrintBranding } from '../printHeader';
import { hasBadPort, LINUX_PRINTER_PATHS, PRINTER_KINDS, runsOnLinux, targetForKind, uniqueNames } from './settingsModel';
import './settings.css';

export type SettingsTab = 'general' | 'printer' | 'display' | 'more';

/** The customer display's settings panel, editing `vfd` of the working copy. */
export type DisplayPanel = (vfd: VfdConfig, onChange: (vfd: VfdConfig) => void) => ComponentChildren;

export interface RegisterSettingsProps {
  settings: LocalSettings;
  branding: PrintBranding;
  isOwner: boolean;
  canMinimize: boolean;
  demo: boolean;
  /** Stores the copy as the register's settings; a rejection keeps the dialog open. */
  onSave(settings: LocalSettings): void | Promise<void>;
  onClose(): void;
  onRefreshCatalog(): Promise<unknown>;
  onUnlink(): void | Promise<void>;
  onDemo(): void;
  catalogUpdatedAt: string | null;
  itemCount: number;
  displayPanel?: DisplayPanel;
  /** Seams of the shell, for tests and other builds. */
  desktop?: boolean;
  userAgent?: string;
  listPrinters?: () => Promise<string[]>;
  printTest?: (settings: LocalSettings, t: Translate, branding: PrintBranding) => Promise<void>;
  minimize?: () => Promise<void>;
}

const messageOf = (e: unknown) => (e instanceof Error ? e.message : String(e));

/** The test page through print_raw, as a receipt goes. */
async function shellTestPrint(settings: LocalSettings, t: Translate, branding: PrintBranding): Promise<void> {
  await sendToPrinter(settings.printer, await testPageBytes(settings, t, branding), settings);
}

function Choice<V extends string | number | boolean>({
  name,
  options,
  value,
  onPick,
}: {
  name: string;
  options: ReadonlyArray<{ value: V; label: ComponentChildren }>;
  value: V | undefined;
  onPick: (v: V) => void;
}) {
  return (
    <div class="seg settings-choice" data-setting={name}>
      {options.map((o) => (
        <button
          key={String(o.value)}
          type="button"
          data-value={String(o.value)}
          class={o.value === value ? 'on' : ''}
          aria-pressed={o.value === value}
          onClick={() => onPick(o.value)}
        >
          {o.label}
        </button>
      ))}
    </div>
  );
}

function Toggle({ name, on, label, hint, onChange }: { name: string; on: boolean; label: string; hint?: string; onChange: (on: boolean) => void }) {
  return (
    <div class="settings-toggle">
      <label class={on ? 'switch on' : 'switch'} data-setting={name}>
        <input type="checkbox" checked={on} onChange={(e) => onChange((e.currentTarget as HTMLInputElement).checked)} />
        <span class="switch-track" />
        {label}
      </label>
      {hint && <div class="settings-hint muted">{hint}</div>}
    </div>
  );
}

export function RegisterSettings({
  settings,
  branding,
  isOwner,
  canMinimize,
  demo,
  onSave,
  onClose,
  onRefreshCatalog,
  onUnlink,
  onDemo,
  catalogUpdatedAt,
  itemCount,
  displayPanel,
  desktop = isDesktop(),
  userAgent = globalThis.navigator?.userAgent ?? '',
  listPrinters = shellPrinters,
  printTest = shellTestPrint,
  minimize = minimizeWindow,
}: RegisterSettingsProps) {
  const t = useTranslator();
  const toast = useToast();
  const [copy, setCopy] = useState<LocalSettings>(() => structuredClone(settings));
  const [names, setNames] = useState<string[]>([]);
  const [tab, setTab] = useState<SettingsTab>('general');
  const [busy, setBusy] = useState(false);
  const [saving, setSaving] = useState(false);
  const [confirmUnlink, setConfirmUnlink] = useState(false);

  // The printer names are read once, when the dialog opens.
  const [readPrinters] = useState(() => listPrinters);
  useEffect(() => {
    let live = true;
    readPrinters().then(
      (list) => live && setNames(uniqueNames(Array.isArray(list) ? list : [])),
      () => live && setNames([]),
    );
    return () => {
      live = false;
    };
  }, [readPrinters]);

  const set = (patch: Partial<LocalSettings>) => setCopy((c) => ({ ...c, ...patch }));
  const tabs: SettingsTab[] = desktop ? ['general', 'printer', 'display', 'more'] : ['general', 'more'];
  const tabLabel = { general: 'tabGeneral', printer: 'tabPrinter', display: 'tabDisplay', more: 'tabMore' } as const;
  const printer = copy.printer;

  const save = async () => {
    if (saving) return;
    if (hasBadPort(copy)) {
      toast(t('printerPortBad'), 'error');
      setTab('printer');
      return;
    }
    setSaving(true);
    try {
      await onSave(copy);
    } catch (e) {
      toast(t('settingsSaveFailed', { msg: messageOf(e) }), 'error');
      return;
    } finally {
      setSaving(false);
    }
    toast(makeTranslator(copy.lang)('saved'), 'ok');
    onClose();
  };

  const testPrint = async () => {
    setBusy(true);
    try {
      await printTest(copy, makeTranslator(copy.lang), branding);
      toast(t('testSent'), 'ok');
    } catch (e) {
      toast(t('printErr', { msg: messageOf(e) }), 'error');
    } finally {
      setBusy(false);
    }
  };

  const refresh = async () => {
    setBusy(true);
    try {
      await onRefreshCatalog();
      toast(t('catalogUpdated'), 'ok');
    } catch (e) {
      toast(messageOf(e), 'error');
    } finally {
      setBusy(false);
    }
  };

  const general = (
    <div class="settings-tab" data-tab="general">
      <section class="settings-section">
        <div class="settings-label">{t('language')}</div>
        <Choice
          name="lang"
          value={copy.lang}
          options={[
            { value: 'kk', label: 'Қазақша' },
            { value: 'ru', label: 'Русский' },
          ]}
          onPick={(lang) => set({ lang })}
        />
      </section>
      <section class="settings-section">
        <div class="settings-label">{t('theme')}</div>
        <Choice
          name="theme"
          value={copy.theme}
          options={[
            { value: 'light', label: t('themeLight') },
            { value: 'dark', label: t('themeDark') },
            { value: 'system', label: t(desktop ? 'themeSystem' : 'themeCabinet') },
          ]}
          onPick={(theme) => set({ theme, themePicked: true })}
        />
      </section>
      <section class="settings-section">
        <div class="settings-label">{t('device')}</div>
        <Choice
          name="touch"
          value={copy.touch === true}
          options={[
            { value: true, label: t('touch') },
            { value: false, label: t('nonTouch') },
          ]}
          onPick={(touch) => set({ touch })}
        />
        <div class="settings-hint muted">{t('touchHint')}</div>
      </section>
      <section class="settings-section">
        <div class="settings-label">{t('layout')}</div>
        <Choice
          name="layout"
          value={copy.layout === 'quick' ? 'quick' : 'classic'}
          options={[
            { value: 'classic', label: t('layoutClassic') },
            { value: 'quick', label: t('layoutQuick') },
          ]}
          onPick={(layout) => set({ layout })}
        />
        <div class="settings-hint muted">{t('layoutHint')}</div>
      </section>
      <section class="settings-section">
        <div class="settings-label">{t('fontSize')}</div>
        <Choice
          name="fontScale"
          value={copy.fontScale}
          options={fontScaleOptions.map((v) => ({ value: v, label: `${v}%` }))}
          onPick={(fontScale) => set({ fontScale })}
        />
        <div class="settings-hint muted">{t('fontSizeHint')}</div>
      </section>
      <section class="settings-section">
        <Toggle name="fastMode" on={copy.fastMode === true} label={t('fastMode')} hint={t('fastModeHint')} onChange={(fastMode) => set({ fastMode })} />
        {desktop && (
          <Toggle
            name="fullscreen"
            on={fullscreenSetting(copy)}
            label={t('fullscreen')}
            hint={t('fullscreenHint')}
            onChange={(fullscreen) => set({ fullscreen })}
          />
        )}
        <Toggle name="pluSearch" on={copy.pluSearch === true} label={t('pluSearch')} hint={t('pluSearchHint')} onChange={(pluSearch) => set({ pluSearch })} />
        <Toggle
          name="barcodeSearch"
          on={copy.barcodeSearch !== false}
          label={t('barcodeSearch')}
          hint={t('barcodeSearchHint')}
          onChange={(barcodeSearch) => set({ barcodeSearch })}
        />
        {!desktop && <Toggle name="showQr" on={copy.showQr === true} label={t('showQrSetting')} onChange={(showQr) => set({ showQr })} />}
      </section>
      {desktop && canMinimize && (
        <section class="settings-section">
          <button
            type="button"
            class="btn"
            data-action="minimize"
            onClick={() => {
              onClose();
              void minimize().catch((e: unknown) => toast(messageOf(e), 'error'));
            }}
          >
            {t('minimize')}
          </button>
        </section>
      )}
    </div>
  );

  const linux = runsOnLinux(userAgent);
  const printerTab = (
    <div class="settings-tab" data-tab="printer">
      <section class="settings-section">
        <div class="settings-label">{t('printerTitle')}</div>
        <Choice
          name="printerKind"
          value={printer.kind}
          options={PRINTER_KINDS.map((k) => ({ value: k.kind, label: t(k.label) }))}
          onPick={(kind) => set({ printer: targetForKind(kind, printer, names, userAgent) })}
        />
        {printer.kind === 'system' && (
          <div class="field">
            {t('systemPrinter')}
            {names.length > 0 ? (
              <div class="list settings-printers">
                {names.map((name) => (
                  <button
                    key={name}
                    type="button"
                    data-printer={name}
                    class={printer.name === name ? 'list-item on' : 'list-item'}
                    aria-pressed={printer.name === name}
                    onClick={() => set({ printer: { kind: 'system', name } })}
                  >
                    {name}
                  </button>
                ))}
              </div>
            ) : (
              <input
                class="input"
                name="printerName"
                placeholder={t('printerName')}
                value={printer.name}
                onInput={(e) => set({ printer: { kind: 'system', name: (e.currentTarget as HTMLInputElement).value } })}
              />
            )}
          </div>
        )}
        {printer.kind === 'network' && (
          <div class="settings-row">
            <label class="field settings-host">
              {t('ipAddress')}
              <input
                class="input"
                name="host"
                value={printer.host}
                onInput={(e) => set({ printer: { ...printer, host: (e.currentTarget as HTMLInputElement).value.trim() } })}
              />
            </label>
            <label class="field settings-port">
              {t('port')}
              <input
                class="input"
                name="port"
                inputMode="numeric"
                value={String(printer.port)}
                onInput={(e) => set({ printer: { ...printer, port: networkPrinterPort((e.currentTarget as HTMLInputElement).value) } })}
              />
            </label>
          </div>
        )}
        {printer.kind === 'path' && (
          <label class="field">
            {t('portPath')}
            <input
              class="input"
              name="path"
              value={printer.path}
              onInput={(e) => set({ printer: { kind: 'path', path: (e.currentTarget as HTMLInputElement).value.trim() } })}
            />
            {linux && (
              <div class="settings-paths">
                {LINUX_PRINTER_PATHS.map((path) => (
                  <button
                    key={path}
                    type="button"
                    data-path={path}
                    class={printer.path === path ? 'btn sm on' : 'btn sm'}
                    onClick={() => set({ printer: { kind: 'path', path } })}
                  >
                    {path}
                  </button>
                ))}
              </div>
            )}
          </label>
        )}
      </section>
      <section class="settings-section">
        <div class="settings-label">{t('tape')}</div>
        <Choice
          name="paperWidth"
          value={copy.paperWidth}
          options={paperWidthOptions.map((w) => ({ value: w, label: `${w} мм` }))}
          onPick={(paperWidth) => set({ paperWidth })}
        />
      </section>
      <section class="settings-section">
        <div class="settings-label">{t('printSend')}</div>
        <Choice<PrintSendMode>
          name="printSend"
          value={copy.printSend ?? 'whole'}
          options={printSendModes.map((m) => ({ value: m, label: t({ whole: 'printSendWhole', chunks: 'printSendChunks', slow: 'printSendSlow' }[m]) }))}
          onPick={(printSend) => set({ printSend })}
        />
        <div class="settings-hint muted">{t('printSendHint')}</div>
      </section>
      <section class="settings-section">
        <Toggle name="showQr" on={copy.showQr === true} label={t('showQrSetting')} onChange={(showQr) => set({ showQr })} />
        <Toggle name="autoPrint" on={copy.autoPrint === true} label={t('autoPrint')} onChange={(autoPrint) => set({ autoPrint })} />
        <Toggle
          name="printSessionReport"
          on={copy.printSessionReport === true}
          label={t('printSessionReport')}
          onChange={(printSessionReport) => set({ printSessionReport })}
        />
      </section>
      <section class="settings-section">
        <button type="button" class="btn" data-action="test-print" disabled={busy || printer.kind === 'none'} onClick={() => void testPrint()}>
          {t('testPrint')}
        </button>
      </section>
    </div>
  );

  const displayTab = (
    <div class="settings-tab" data-tab="display">
      {displayPanel?.(copy.vfd, (vfd) => set({ vfd }))}
    </div>
  );

  const moreTab = (
    <div class="settings-tab" data-tab="more">
      {demo && desktop && (
        <section class="settings-section">
          <div class="settings-label">{t('demoTitle')}</div>
          <div class="settings-hint muted">{t('demoOnHint')}</div>
          <button type="button" class="btn settings-demo" data-action="demo-exit" onClick={onDemo}>
            <span class="settings-demo__tag">DEMO</span>
            {t('demoExit')}
          </button>
        </section>
      )}
      <section class="settings-section">
        <div class="settings-label">{t('catalog')}</div>
        <div class="settings-catalog">
          {t('itemsCount', { n: formatCount(itemCount) })}
          {catalogUpdatedAt && ` · ${t('updatedAt', { at: formatDateTime(catalogUpdatedAt) })}`}
        </div>
        <button type="button" class="btn" data-action="refresh-catalog" disabled={busy} onClick={() => void refresh()}>
          {t('refreshNow')}
        </button>
      </section>
      {isOwner && desktop && (
        <section class="settings-section">
          <div class="settings-label">{t('unlinkTitle')}</div>
          {confirmUnlink ? (
            <div class="settings-unlink">
              <div>{t('unlinkConfirm')}</div>
              <div class="row-gap">
                <button type="button" class="btn" data-action="unlink-no" onClick={() => setConfirmUnlink(false)}>
                  {t('no')}
                </button>
                <button
                  type="button"
                  class="btn danger"
                  data-action="unlink-yes"
                  onClick={() => void Promise.resolve(onUnlink()).catch((e: unknown) => toast(messageOf(e), 'error'))}
                >
                  {t('unlinkYes')}
                </button>
              </div>
            </div>
          ) : (
            <button type="button" class="btn danger" data-action="unlink" onClick={() => setConfirmUnlink(true)}>
              {t('unlink')}
            </button>
          )}
        </section>
      )}
      <div class="settings-version muted">{t('appVersion', { v: zozizVersion(desktop) })}</div>
    </div>
  );

  const body = { general, printer: printerTab, display: displayTab, more: moreTab }[tab];
  return (
    <Modal
      title={t('settingsTitle')}
      onClose={onClose}
      width={660}
      className="register-settings"
      footer={
        <>
          <button type="button" class="btn" data-action="cancel" onClick={onClose}>
            {t('cancel')}
          </button>
          <button type="button" class="btn primary" data-action="save" disabled={saving} onClick={() => void save()}>
            {t('save')}
          </button>
        </>
      }
    >
      <div class="seg settings-tabs" role="tablist">
        {tabs.map((name) => (
          <button
            key={name}
            type="button"
            role="tab"
            data-tab={name}
            class={tab === name ? 'on' : ''}
            aria-selected={tab === name}
            onClick={() => setTab(name)}
          >
            {t(tabLabel[name])}
          </button>
        ))}
      </div>
      {body}
    </Modal>
  );
}
