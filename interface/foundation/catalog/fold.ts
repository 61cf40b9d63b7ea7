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

export function foldForSearch(text: string): string {
  return text.toLowerCase().replace(FOLDABLE, (ch) => FOLDS[ch]);
}
