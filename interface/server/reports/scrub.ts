// What may leave the register in a report: no address with its query, no token, PIN or code.
// The patterns are ours: no library knows which of our texts are secrets.

const URL_RE = /\b[a-z][a-z0-9+.-]*:\/\/[^\s'"<>()]+/gi;
const QUERY_RE = /\?[^\s'"=]+=[^\s'"]*/g;
const NAMED_SECRET_RE = /\b(token|pin|code|password|secret|auth[a-z]*)(\s*[=:]\s*)("?)[^\s,;&'"]+/gi;
/** Long runs of letters and digits with a digit among them: tokens, hashes, UUIDs. */
const TOKEN_RE = /\b(?=[A-Za-z_-]*\d)[A-Za-z0-9_-]{20,}\b/g;
/** Four digits and more not after ':' (a stack's line and column stay): PINs, codes, barcodes. */
const DIGITS_RE = /(?<![:\d.])\d{4,}(?![\d])/g;

/** An address without its query and fragment, and with nothing but the host before the path. */
function bareAddress(url: string): string {
  const cut = url.search(/[?#]/);
  const noQuery = cut >= 0 ? url.slice(0, cut) : url;
  return noQuery.replace(/^([a-z][a-z0-9+.-]*:\/\/)[^/@]*@/i, '$1');
}

export function scrubReportText(text: string): string {
  return text.replace(URL_RE, bareAddress).replace(QUERY_RE, '').replace(NAMED_SECRET_RE, '$1$2$3•').replace(TOKEN_RE, '•').replace(DIGITS_RE, '•');
}
