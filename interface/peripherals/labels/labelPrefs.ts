// The label options the bulk dialog edits, kept as JSON in the web view's local storage (the
// shell gives the page a persistent profile, so they outlive a restart).
import { labelSizes, type LabelSize } from './labelGeometry';

export const LABEL_PREFS_KEY = 'zoziz:labelPrefs';

export interface PriceLabelPrefs {
  size: LabelSize | string;
  showPrice: boolean;
  showBarcode: boolean;
  showCaption: boolean;
  perQty: boolean;
}

export const defaultLabelPrefs: Readonly<PriceLabelPrefs> = Object.freeze({
  size: labelSizes[1],
  showPrice: true,
  showBarcode: true,
  showCaption: true,
  perQty: true,
});

type PrefsStorage = Pick<Storage, 'getItem' | 'setItem'>;

function browserStorage(): PrefsStorage | null {
  try {
    return globalThis.localStorage ?? null;
  } catch {
    return null;
  }
}

/** The stored object merged over the defaults; nothing stored or unreadable JSON gives the defaults. */
export function loadLabelPrefs(storage: PrefsStorage | null = browserStorage()): PriceLabelPrefs {
  let stored: unknown = null;
  try {
    const text = storage?.getItem(LABEL_PREFS_KEY);
    stored = text ? JSON.parse(text) : null;
  } catch {
    stored = null;
  }
  if (stored === null || typeof stored !== 'object' || Array.isArray(stored)) return { ...defaultLabelPrefs };
  return { ...defaultLabelPrefs, ...(stored as Partial<PriceLabelPrefs>) };
}

/** Writes the whole object back; a storage that refuses is ignored. */
export function saveLabelPrefs(prefs: PriceLabelPrefs, storage: PrefsStorage | null = browserStorage()): void {
  try {
    storage?.setItem(LABEL_PREFS_KEY, JSON.stringify(prefs));
  } catch {
    // A full or closed storage keeps the options for this dialog only.
  }
}
