// Folding for name search: case and the Kazakh letters a cashier may type without their marks.

const FOLDS: Record<string, string> = {
  ё: 'е',
  ә: 'а',
  ғ: 'г',
  қ: 'к',
  ң: 'н',
  ө: 'о',
  ұ: 'у',
  ү: 'у',
  һ: 'х',
  і: 'и',
};

const FOLDABLE = /[ёәғқңөұүһі]/g;
const HAS_FOLDABLE = /[ёәғқңөұүһі]/;

export function foldForSearch(text: string): string {
  const lower = text.toLowerCase();
  // Most names carry none of these letters; skipping the replace saves much of an index build.
  return HAS_FOLDABLE.test(lower) ? lower.replace(FOLDABLE, (ch) => FOLDS[ch]) : lower;
}
