// Texts for a customer pole display: folded to what its character set can show, fitted to its
// width and encoded in its code page. Written by hand: the displays take only three fixed byte
// maps (CP866, CP1251 and a Latin transliteration), each a few lines, with no library that does
// exactly these rules.

export const DEFAULT_DISPLAY_WIDTH = 20;

/** A missing, zero or unusable width counts as 20. */
export function displayWidth(width: number | undefined): number {
  return typeof width === 'number' && Number.isInteger(width) && width > 0 ? width : DEFAULT_DISPLAY_WIDTH;
}

const KAZAKH: Record<string, string> = {
  ә: 'а',
  ғ: 'г',
  қ: 'к',
  ң: 'н',
  ө: 'о',
  ұ: 'у',
  ү: 'у',
  һ: 'х',
  і: 'i',
  Ә: 'А',
  Ғ: 'Г',
  Қ: 'К',
  Ң: 'Н',
  Ө: 'О',
  Ұ: 'У',
  Ү: 'У',
  Һ: 'Х',
  І: 'I',
};

const LATIN: Record<string, string> = {
  а: 'a',
  б: 'b',
  в: 'v',
  г: 'g',
  д: 'd',
  е: 'e',
  ё: 'e',
  ж: 'zh',
  з: 'z',
  и: 'i',
  й: 'y',
  к: 'k',
  л: 'l',
  м: 'm',
  н: 'n',
  о: 'o',
  п: 'p',
  р: 'r',
  с: 's',
  т: 't',
  у: 'u',
  ф: 'f',
  х: 'h',
  ц: 'ts',
  ч: 'ch',
  ш: 'sh',
  щ: 'sch',
  ъ: '',
  ы: 'y',
  ь: '',
  э: 'e',
  ю: 'yu',
  я: 'ya',
};

function transliterate(ch: string): string {
  const lower = ch.toLowerCase();
  const latin = LATIN[lower];
  if (latin === undefined) return ch;
  if (lower === ch || latin === '') return latin;
  return latin[0].toUpperCase() + latin.slice(1);
}

/** What a display can show of a line: punctuation and Kazakh letters folded, Latin transliterated. */
export function foldDisplayText(text: string, charset: string | undefined, upper = false): string {
  let out = text
    .replace(/₸/g, charset === 'latin' ? 'T' : 'тг')
    .replace(/[«»„“”]/g, '"')
    .replace(/[–—]/g, '-')
    .replace(/×/g, 'x')
    .replace(/[\u00A0\u202F\u2009]/g, ' ')
    .replace(/[әғқңөұүһіӘҒҚҢӨҰҮҺІ]/g, (ch) => KAZAKH[ch]);
  if (charset === 'latin') out = Array.from(out, transliterate).join('');
  return upper ? out.toUpperCase() : out;
}

/** Exactly `width` characters (code points): cut, or padded with spaces at the end. */
export function fitDisplayText(text: string, width: number): string {
  const chars = Array.from(text);
  if (chars.length >= width) return chars.slice(0, width).join('');
  return text + ' '.repeat(width - chars.length);
}

const QUESTION = 0x3f;

/** The display byte of one character (a code point); "?" where the code page has none. */
export function displayCharCode(ch: string, charset: string | undefined): number {
  const cp = ch.codePointAt(0) ?? QUESTION;
  if (cp < 0x80) return cp;
  if (charset === 'cp866') {
    if (cp >= 0x410 && cp <= 0x42f) return 0x80 + (cp - 0x410);
    if (cp >= 0x430 && cp <= 0x43f) return 0xa0 + (cp - 0x430);
    if (cp >= 0x440 && cp <= 0x44f) return 0xe0 + (cp - 0x440);
    if (cp === 0x401) return 0xf0;
    if (cp === 0x451) return 0xf1;
  } else if (charset === 'cp1251') {
    if (cp >= 0x410 && cp <= 0x44f) return 0xc0 + (cp - 0x410);
    if (cp === 0x401) return 0xa8;
    if (cp === 0x451) return 0xb8;
  }
  return QUESTION;
}

/** One line as display bytes: folded, fitted to the width, encoded. */
export function displayLineBytes(text: string, width: number, charset: string | undefined, upper: boolean): number[] {
  return Array.from(fitDisplayText(foldDisplayText(text, charset, upper), width), (ch) => displayCharCode(ch, charset));
}

/** `left` at the start, `right` at the end, exactly `width` characters; `right` alone when no room is left. */
export function displayLine(left: string, right: string, width = DEFAULT_DISPLAY_WIDTH): string {
  const rightLength = Array.from(right).length;
  const room = width - rightLength - 1;
  if (room <= 0) return right;
  const kept = Array.from(left).slice(0, room);
  return kept.join('') + ' '.repeat(width - kept.length - rightLength) + right;
}

/** Centred on a line of `width`: spaces in front only, never a negative count; the frame fits the end. */
export function centreDisplayText(text: string, width = DEFAULT_DISPLAY_WIDTH): string {
  const length = Array.from(text).length;
  return ' '.repeat(Math.max(0, Math.floor((width - length) / 2))) + text;
}

const LED_DIGITS = 8;

function digitCount(text: string): number {
  return text.replace('.', '').length;
}

/** The amount a numeric LED display shows: at most 8 digits, no sign, two decimals unless whole. */
export function ledAmountText(amount: number | undefined | null): string {
  if (typeof amount !== 'number' || !Number.isFinite(amount)) return '0';
  const value = Math.abs(amount);
  const exact = Number.isInteger(value) ? String(value) : value.toFixed(2);
  if (!exact.includes('e') && digitCount(exact) <= LED_DIGITS) return exact;
  const whole = Math.round(value);
  const wholeText = String(whole);
  return !wholeText.includes('e') && digitCount(wholeText) <= LED_DIGITS ? wholeText : '99999999';
}

/** "COM" and the digits as typed for COM, Cyrillic СОМ or КОМ and KOM spellings; otherwise the trimmed text. */
export function normalizePortName(text: string): string {
  const trimmed = text.trim();
  const match = /^(?:com|сом|ком|kom)\s*(\d+)$/iu.exec(trimmed);
  return match ? `COM${match[1]}` : trimmed;
}
