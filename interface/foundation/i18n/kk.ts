// Kazakh texts, the default language and the fall-back for every other one.
export const kk = {
  close: 'Жабу',
  selectItem: 'Таңдау: {name}',
  lineRemoved: 'Жойылды: {name}',
  undo: 'Қайтару',
  retry: 'Қайталау',
  loading: 'Жүктелуде…',
  offlineMode: 'Байланыс жоқ. Желіден тыс жұмыс істейміз',
  total: 'ЖИЫНЫ',
  appVersion: 'Orvanta Касса, {v} нұсқасы',
} as const;
