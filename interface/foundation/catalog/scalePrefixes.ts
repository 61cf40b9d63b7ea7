// The two-digit prefixes that mark weight barcodes, from the shop setting `scalePrefixes`.

const DEFAULT_PREFIXES = '20-29';

/** "21,25-27" → {21, 25, 26, 27}; none → 20 to 29. Rebuild only when the setting changes. */
export function parseScalePrefixes(setting: string | null | undefined): Set<string> {
  const prefixes = new Set<string>();
  const text = String(setting ?? DEFAULT_PREFIXES);
  for (const part of text.split(',')) {
    const [startText, endText] = part.trim().split('-');
    const start = Number(startText);
    if (!Number.isInteger(start)) continue;
    const end = endText === undefined ? NaN : Number(endText);
    // A weight barcode has two prefix digits, so nothing past 99 can match; the cap also keeps a
    // mistyped huge range in the shop settings from freezing the register.
    const last = Math.min(Number.isInteger(end) ? end : start, 99);
    for (let n = start; n <= last; n++) prefixes.add(String(n).padStart(2, '0'));
  }
  return prefixes;
}
