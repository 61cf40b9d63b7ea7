// A scanned web link (a QR code on packaging) must not be taken for a product code.

const SCHEME = '://';
/** What "://" becomes when a scanner types it under the Russian keyboard layout. */
const SCHEME_RUSSIAN_LAYOUT = 'Ж..';
const WWW = /^www\./i;
const HOST_AND_PATH = /^[a-z0-9-]+(?:\.[a-z0-9-]+)+\/\S*$/i;

export function looksLikeLink(text: string): boolean {
  return text.includes(SCHEME) || WWW.test(text) || text.includes(SCHEME_RUSSIAN_LAYOUT) || HOST_AND_PATH.test(text);
}
