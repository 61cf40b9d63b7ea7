// Digits read from the physical key, and the repair of codes a keyboard-wedge scanner typed
// under a layout whose digit keys type letters (the Kazakh one among them).
import { keyboardLayouts, type KeyboardLayouts } from '../platform/browser';

/** The fields of a key event this module reads; a DOM KeyboardEvent has them all. */
export interface KeyLike {
  code: string;
  key: string;
  shiftKey: boolean;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
}

const KAZAKH_LETTERS = new Set([...'әіңғүұқөһӘІҢҒҮҰҚӨҺ']);
const REPAIR_MIN_LENGTH = 4;
const ASCII_DIGITS = /^[0-9]+$/;

function hasModifier(e: KeyLike): boolean {
  return e.shiftKey || e.ctrlKey || e.altKey || e.metaKey;
}

function isSingleChar(text: string): boolean {
  return [...text].length === 1;
}

function isDigitChar(ch: string): boolean {
  return ch >= '0' && ch <= '9' && ch.length === 1;
}

function topRowDigit(code: string): string | null {
  const m = /^Digit([0-9])$/.exec(code);
  return m ? m[1] : null;
}

/** The digit ("0" to "9") of a top-row or keypad digit key pressed without modifiers, whatever the layout typed. */
export function digitFromKeyEvent(e: KeyLike): string | null {
  if (hasModifier(e)) return null;
  const m = /^(?:Digit|Numpad)([0-9])$/.exec(e.code);
  return m ? m[1] : null;
}

/** Kazakh layout, some other non-digit layout, or nothing when the key tells nothing. */
export type DigitLayout = 'kk' | 'other';

export function layoutFromDigitKey(e: KeyLike): DigitLayout | null {
  if (topRowDigit(e.code) === null || hasModifier(e)) return null;
  if (!isSingleChar(e.key) || isDigitChar(e.key)) return null;
  return KAZAKH_LETTERS.has(e.key) ? 'kk' : 'other';
}

function normalise(ch: string): string {
  if (ch === '“' || ch === '”' || ch === '„' || ch === '«' || ch === '»') return '"';
  if (ch === '‘' || ch === '’') return "'";
  return ch.toLowerCase();
}

/** What each digit key typed under a non-Latin layout; newer observations win, nothing is forgotten. */
export class DigitKeyMap {
  private readonly map = new Map<string, string>();

  learn(e: KeyLike): void {
    const digit = digitFromKeyEvent(e);
    if (digit === null || !isSingleChar(e.key) || isDigitChar(e.key)) return;
    this.map.set(e.key, digit);
  }

  get size(): number {
    return this.map.size;
  }

  /** All or nothing: a code with one character no digit key is known for comes back as it was. */
  repair(text: string): string {
    if (text === '' || ASCII_DIGITS.test(text) || this.map.size === 0) return text;
    const chars = [...text];
    if (chars.length < REPAIR_MIN_LENGTH) return text;
    let out = '';
    for (const ch of chars) {
      if (isDigitChar(ch)) {
        out += ch;
        continue;
      }
      const digit = this.map.get(ch) ?? this.map.get(normalise(ch));
      if (digit === undefined) return text;
      out += digit;
    }
    return out;
  }
}

/** The one learned map of the run. */
const learned = new DigitKeyMap();

export function learnDigitKey(e: KeyLike): void {
  learned.learn(e);
}

export function repairScannedDigits(text: string): string {
  return learned.repair(text);
}

/** The digits the scan's keys produced, when they fit what was typed; otherwise what was typed. */
export function pickRepairedCode(typed: string, shadow: string): string {
  const shadowLen = [...shadow].length;
  if (shadowLen >= REPAIR_MIN_LENGTH && shadowLen === [...typed].length && !ASCII_DIGITS.test(typed)) return shadow;
  return typed;
}

/** Asks the engine's keyboard layout map what the key "Digit2" types. */
export async function detectKeyboardLayout(nav: { keyboard?: KeyboardLayouts } = { keyboard: keyboardLayouts() }): Promise<DigitLayout | null> {
  try {
    const api = nav?.keyboard;
    if (!api || typeof api.getLayoutMap !== 'function') return null;
    const map = await api.getLayoutMap();
    const ch = map.get('Digit2');
    if (!ch || isDigitChar(ch)) return null;
    return KAZAKH_LETTERS.has(ch) ? 'kk' : 'other';
  } catch {
    return null;
  }
}
