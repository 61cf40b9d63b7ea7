// The register's own settings (key-value entry "settings"): defaults, option lists and loading.
import { isDesktop } from '../platform/shell';
import type { KvStore } from '../store/types';
import type { VfdConfig, PrintSendMode, LocalSettings } from './localSettings';

export type { PrinterTarget, VfdConfig, Lang, Theme, PrintSendMode, QuickLayout, LocalSettings } from './localSettings';

export const SETTINGS_KEY = 'settings';

export const printSendModes: readonly PrintSendMode[] = ['whole', 'chunks', 'slow'];
export const quickColsOptions: readonly (3 | 4 | 5)[] = [3, 4, 5];
export const quickFontOptions: readonly (90 | 100 | 120)[] = [90, 100, 120];
export const fontScaleOptions: readonly number[] = [80, 90, 100, 110, 125];
export const paperWidthOptions: readonly (58 | 80)[] = [58, 80];

/** The network printer port when the typed one is 0, empty or not a number. */
export const DEFAULT_PRINTER_PORT = 9100;

export function networkPrinterPort(typed: unknown): number {
  const port = typeof typed === 'number' ? typed : Number(String(typed ?? '').trim() || NaN);
  return Number.isFinite(port) && port !== 0 ? port : DEFAULT_PRINTER_PORT;
}

export function defaultVfdConfig(): VfdConfig {
  return { enabled: false, port: '', baud: 9600, protocol: 'epson', charset: 'cp866', width: 20, upper: false };
}

function baseSettings(): Omit<LocalSettings, 'theme' | 'touch' | 'autoPrint' | 'printSessionReport' | 'showQr'> {
  return {
    lang: 'kk',
    printer: { kind: 'none' },
    paperWidth: 80,
    vfd: defaultVfdConfig(),
    fastMode: false,
    pluSearch: false,
    fontScale: 100,
  };
}

/** Desktop defaults. A function, so that callers never share (and mutate) one object. */
export function defaultSettings(): LocalSettings {
  return { ...baseSettings(), theme: 'light', touch: true, autoPrint: true, printSessionReport: true, showQr: false };
}

/** Defaults of the plain browser build. */
export function defaultWebSettings(): LocalSettings {
  return { ...baseSettings(), theme: 'system', touch: false, autoPrint: false, printSessionReport: false, showQr: true };
}

export interface ScreenEnv {
  desktop: boolean;
  userAgent: string;
}

function currentEnv(): ScreenEnv {
  return { desktop: isDesktop(), userAgent: globalThis.navigator?.userAgent ?? '' };
}

/**
 * The stored choice, else full screen inside the desktop shell on any operating system; a plain
 * browser keeps the user-agent rule (full screen only on Windows).
 */
export function fullscreenSetting(settings: Pick<LocalSettings, 'fullscreen'>, env: ScreenEnv = currentEnv()): boolean {
  if (typeof settings.fullscreen === 'boolean') return settings.fullscreen;
  return env.desktop || env.userAgent.includes('Windows');
}

/** Settings from the stored entry: defaults overlaid key by key (object values replace whole). */
export function settingsFromStored(stored: unknown, desktop: boolean): LocalSettings {
  if (stored === null || stored === undefined || typeof stored !== 'object' || Array.isArray(stored)) {
    return desktop ? defaultSettings() : defaultWebSettings();
  }
  const merged = { ...defaultSettings(), ...(stored as Partial<LocalSettings>) };
  if (!desktop && !('themePicked' in stored)) merged.theme = 'system';
  return merged;
}

/** Reads "settings" at start; nothing is written back. */
export async function loadSettings(store: Pick<KvStore, 'getKV'>, desktop: boolean = isDesktop()): Promise<LocalSettings> {
  return settingsFromStored(await store.getKV(SETTINGS_KEY), desktop);
}

/** Writes the whole settings object; the caller replaces its in-memory copy with the same object. */
export async function saveSettings(store: Pick<KvStore, 'setKV'>, settings: LocalSettings): Promise<void> {
  await store.setKV(SETTINGS_KEY, settings);
}
