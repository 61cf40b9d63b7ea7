// The barcode list that the item editors share: committed codes, the text still being typed, and
// where the next codes go (so a code taken out for fixing goes back to its place). Immutable
// states, so every step is a plain function of the one before.
import { repairScannedDigits } from '../../foundation/input/digitKeys';

export interface BarcodeListState {
  codes: readonly string[];
  draft: string;
  /** Where committed codes are inserted; undefined means at the end. */
  at?: number;
}

export type RepairCode = (code: string) => string;

export const emptyBarcodeList: BarcodeListState = { codes: [], draft: '' };

const SEPARATORS = /[\s,;]+/;

/** Codes of a text: split at white space, commas and semicolons, repaired, blanks dropped, each once. */
export function splitCodes(text: string, repair: RepairCode = repairScannedDigits): string[] {
  const out: string[] = [];
  for (const piece of text.split(SEPARATORS)) {
    const code = repair(piece.trim());
    if (code !== '' && !out.includes(code)) out.push(code);
  }
  return out;
}

/** The list with the codes it lacks put at `at` (kept within the list) or at the end. */
export function insertCodes(list: readonly string[], codes: readonly string[], at?: number): string[] {
  const fresh = codes.filter((c, i) => !list.includes(c) && codes.indexOf(c) === i);
  const pos = at === undefined ? list.length : Math.max(0, Math.min(at, list.length));
  return [...list.slice(0, pos), ...fresh, ...list.slice(pos)];
}

/** The committed codes with the draft's complete codes in place. */
export function allCodes(s: BarcodeListState, repair?: RepairCode): string[] {
  return insertCodes(s.codes, splitCodes(s.draft, repair), s.at);
}

export function commitCodes(s: BarcodeListState, repair?: RepairCode): BarcodeListState {
  return { codes: allCodes(s, repair), draft: '' };
}

export function resetCodes(list: readonly string[]): BarcodeListState {
  return { codes: [...list], draft: '' };
}

export function updateCodes(s: BarcodeListState, f: (codes: readonly string[]) => readonly string[]): BarcodeListState {
  return { ...s, codes: [...f(s.codes)] };
}

/** The input's text changed: complete codes go into the list, the last piece stays as the draft. */
export function typeCodes(s: BarcodeListState, text: string, repair?: RepairCode): BarcodeListState {
  const parts = text.split(SEPARATORS);
  const last = parts.length > 1 ? parts[parts.length - 1] : text;
  if (parts.length <= 1) return { ...s, draft: text };
  const complete = splitCodes(parts.slice(0, -1).join(' '), repair);
  if (complete.length === 0) return { ...s, draft: last };
  return { codes: insertCodes(s.codes, complete, s.at), draft: last };
}

export function removeCode(s: BarcodeListState, code: string): BarcodeListState {
  const pos = s.codes.indexOf(code);
  if (pos < 0) return s;
  const at = s.at !== undefined && s.at > pos ? s.at - 1 : s.at;
  return { codes: s.codes.filter((c) => c !== code), draft: s.draft, at };
}

/** Takes a code back into the draft for fixing; committing it again puts it where it stood. */
export function editCode(s: BarcodeListState, code: string, repair?: RepairCode): BarcodeListState {
  const all = allCodes(s, repair);
  const pos = all.indexOf(code);
  if (pos < 0) return s;
  return { codes: all.filter((c) => c !== code), draft: code, at: pos };
}
