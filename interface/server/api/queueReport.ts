// What still waits for the server, carried on the bootstrap and cashier re-check requests.

export interface QueueReportStats {
  total: number;
  errors: number;
  oldestAt?: string | null;
}

let report = '';

/** Replaced after each sync pass. */
export function setQueueReport(stats: QueueReportStats): void {
  report = `queue=${encodeURIComponent([stats.total, stats.errors, stats.oldestAt ?? ''].join(';'))}`;
}

/** The path with the report appended; unchanged before the first sync pass. */
export function withQueueReport(path: string): string {
  if (!report) return path;
  return `${path}${path.includes('?') ? '&' : '?'}${report}`;
}

/** Forgets the report (a new run, or a test). */
export function resetQueueReport(): void {
  report = '';
}
