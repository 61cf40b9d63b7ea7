// The shape of the register's own settings, apart from their defaults and loading, so that the
// store's schema and the native command table can name them.

export type PrinterTarget =
  { kind: 'none' } | { kind: 'system'; name: string } | { kind: 'network'; host: string; port: number } | { kind: 'path'; path: string };

/** The customer display settings; a stored object is used as it is, fields may be missing. */
export interface VfdConfig {
  enabled?: boolean;
  port?: string;
  baud?: number;
  protocol?: string;
  charset?: string;
  width?: number;
  upper?: boolean;
}

export type Lang = 'kk' | 'ru';
export type Theme = 'light' | 'dark' | 'system';
export type PrintSendMode = 'whole' | 'chunks' | 'slow';
export type QuickLayout = 'classic' | 'quick';

export interface LocalSettings {
  lang: Lang;
  theme: Theme;
  themePicked?: true;
  touch: boolean;
  printer: PrinterTarget;
  paperWidth: 58 | 80;
  printSend?: PrintSendMode;
  autoPrint: boolean;
  printSessionReport: boolean;
  showQr: boolean;
  vfd: VfdConfig;
  fastMode: boolean;
  pluSearch?: boolean;
  barcodeSearch?: boolean;
  fontScale?: number;
  fullscreen?: boolean;
  layout?: QuickLayout;
  quickCols?: 3 | 4 | 5;
  quickFont?: 90 | 100 | 120;
}
