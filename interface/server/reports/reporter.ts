// Client error and screen reports to the linked register's server: each message or kind once a
// page load, within the limits, sent without waiting and never in demo mode.
import { postClientError, postScreenReport } from '../api/transport';
import type { FetchLike } from '../api/transport';
import { scrubReportText } from './scrub';

export const MAX_ERROR_MESSAGES = 10;
export const MAX_SCREEN_KINDS = 15;

/** Where reports go; set by the application root whenever the link changes, none in demo mode. */
export interface ReportTarget {
  base: string;
  deviceToken: string;
}

export interface ClientInfo {
  platform: 'web';
  zozizVersion: string;
  screen: { w: number; h: number; dpr: number };
  lang: string;
  memGb?: number;
  cores?: number;
}

export interface ReporterDeps {
  version: string;
  /** The build named in error reports: "zoziz" in the desktop shell, "web-zoziz" in a browser. */
  app?: string;
  /** The page's location hash and path. */
  location(): { hash: string; pathname: string };
  clientInfo(): ClientInfo;
  fetch?: FetchLike;
}

function asError(value: unknown): { name: string; message: string; stack: string } {
  if (value instanceof Error) return { name: value.name, message: value.message, stack: value.stack ?? '' };
  if (typeof value === 'string') return { name: 'Error', message: value, stack: '' };
  let text: string | undefined;
  try {
    text = JSON.stringify(value);
  } catch {
    text = undefined;
  }
  return { name: 'Error', message: (text ?? 'unknown').slice(0, 300), stack: '' };
}

function ignored(message: string): boolean {
  const lower = message.toLowerCase();
  return message.includes('ResizeObserver loop') || lower.endsWith('script error') || lower.endsWith('script error.');
}

export class Reporter {
  private target: ReportTarget | null = null;
  private readonly sentMessages = new Set<string>();
  private readonly sentKinds = new Set<string>();
  /** Screen reports raised before there was a target (a duplicate window at start, say). */
  private waiting: Array<{ kind: string; detail?: string }> = [];

  constructor(private readonly deps: ReporterDeps) {}

  setTarget(target: ReportTarget | null): void {
    this.target = target;
    if (!target) return;
    const waiting = this.waiting;
    this.waiting = [];
    for (const r of waiting) this.postScreen(target, r.kind, r.detail);
  }

  reportClientError(value: unknown): void {
    const target = this.target;
    if (!target) return;
    const error = asError(value);
    const message = scrubReportText(`${error.name}: ${error.message}`).slice(0, 500);
    if (ignored(message) || this.sentMessages.size >= MAX_ERROR_MESSAGES || this.sentMessages.has(message)) return;
    this.sentMessages.add(message);
    const { hash, pathname } = this.deps.location();
    const path = hash ? hash.split('?')[0] : pathname;
    const report = {
      app: this.deps.app ?? 'zoziz',
      version: this.deps.version,
      message,
      stack: scrubReportText(error.stack).slice(0, 4_000),
      path: scrubReportText(path),
    };
    postClientError(target.base, report, this.deps.fetch);
  }

  /** Each kind once a page load; one raised without a target waits for the first target. */
  reportScreen(kind: string, detail?: string): void {
    if (this.sentKinds.size >= MAX_SCREEN_KINDS || this.sentKinds.has(kind)) return;
    this.sentKinds.add(kind);
    if (this.target) this.postScreen(this.target, kind, detail);
    else this.waiting.push({ kind, detail });
  }

  private postScreen(target: ReportTarget, kind: string, detail: string | undefined): void {
    // The back office reads the register from the body; reports carry no device headers.
    const report: Record<string, unknown> = { kind };
    // The detail is the register's own figure or word, never outside input.
    if (detail !== undefined) report.detail = detail.slice(0, 200);
    report.deviceToken = target.deviceToken;
    report.client = this.deps.clientInfo();
    postScreenReport(target.base, report, this.deps.fetch);
  }
}

/** The client of the desktop build as the engine describes it. */
export function pageClientInfo(version: string, win: Window = window): ClientInfo {
  const nav = win.navigator as Navigator & { deviceMemory?: number };
  const info: ClientInfo = {
    platform: 'web',
    zozizVersion: version,
    screen: { w: win.screen.width, h: win.screen.height, dpr: win.devicePixelRatio },
    lang: nav.language,
  };
  if (typeof nav.deviceMemory === 'number') info.memGb = nav.deviceMemory;
  if (typeof nav.hardwareConcurrency === 'number') info.cores = nav.hardwareConcurrency;
  return info;
}

/** Hooks the page's error and unhandled-rejection events; answers the unhook. */
export function installErrorReporting(
  win: Pick<Window, 'addEventListener' | 'removeEventListener'>,
  reporter: Pick<Reporter, 'reportClientError'>,
): () => void {
  const onError = (e: ErrorEvent) => reporter.reportClientError(e.error ?? e.message);
  const onRejection = (e: PromiseRejectionEvent) => reporter.reportClientError(e.reason);
  win.addEventListener('error', onError);
  win.addEventListener('unhandledrejection', onRejection);
  return () => {
    win.removeEventListener('error', onError);
    win.removeEventListener('unhandledrejection', onRejection);
  };
}
