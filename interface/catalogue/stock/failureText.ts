// An error line of a stock document: a dictionary text or the server's own message.
import type { Translate } from '../../foundation/i18n';

export type FailureText = { key: string; params?: Record<string, string | number> } | { text: string };

export function failureText(t: Translate, parts: readonly FailureText[]): string {
  return parts.map((p) => ('text' in p ? p.text : t(p.key, p.params))).join(' ');
}
