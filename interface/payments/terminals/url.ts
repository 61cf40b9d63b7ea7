// Addresses of terminal calls. Every text that comes from a terminal or a setting is
// percent-encoded where it enters a URL, so no such text can change the path or the query.
import type { TerminalConfig } from './types';

export function terminalOrigin(scheme: 'http' | 'https', t: Pick<TerminalConfig, 'host' | 'port'>): string {
  return `${scheme}://${encodeURIComponent(String(t.host).trim())}:${encodeURIComponent(String(t.port))}`;
}

/** "?a=1&b=2" from the pairs in order, every value encoded. */
export function query(pairs: [string, string | number][]): string {
  return `?${pairs.map(([k, v]) => `${k}=${encodeURIComponent(String(v))}`).join('&')}`;
}

/** Drops the fields that are undefined, so absent stays absent in stored records. */
export function compact<T extends object>(value: T): T {
  const out = { ...value } as Record<string, unknown>;
  for (const k of Object.keys(out)) if (out[k] === undefined) delete out[k];
  return out as T;
}
