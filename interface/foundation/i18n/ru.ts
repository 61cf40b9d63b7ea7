import type { kk } from './kk';

// Russian texts; the same keys as the Kazakh dictionary, in the same order.
export const ru: { readonly [K in keyof typeof kk]: string } = {
  close: 'Закрыть',
  selectItem: 'Выбрать: {name}',
  lineRemoved: 'Удалено: {name}',
  undo: 'Отменить',
  retry: 'Повторить',
  loading: 'Загрузка…',
  offlineMode: 'Нет связи. Работаем офлайн',
  total: 'ИТОГО',
  appVersion: 'Orvanta Касса, версия {v}',
};
