// A fixed sale and shop for the printing tests and benchmarks: the same records every run.
import type { PrintHeader } from '../../peripherals/printHeader';
import { DEFAULT_BRANDING } from '../../peripherals/printHeader';
import type { SaleLine, SaleReceipt } from '../../domain/saleRecords';

export const shopHeader: PrintHeader = {
  shopName: 'Дүкен «Береке»',
  address: 'Түркістан қ., Тәуке хан даңғылы, 5',
  posName: 'Касса 1',
  header: 'БСН 123456789012',
  footer: 'Сатып алғаныңызға рахмет!\nҚайта келіңіз',
  printBranding: DEFAULT_BRANDING,
};

const goods: Omit<SaleLine, 'key' | 'addedAt'>[] = [
  { name: 'Нан «Бородинский» 400 г', unit: 'шт', price: 180, qty: 2 },
  { name: 'Сүт 3,2% «Өнім» 1 л', unit: 'шт', price: 520, qty: 1, discount: 20 },
  { name: 'Алма Апорт', unit: 'кг', price: 890, qty: 1.255 },
];

/** A cash sale with change of `count` lines (the three goods over and over). */
export function fixedSale(count = 3): SaleReceipt {
  const lines: SaleLine[] = Array.from({ length: count }, (_, i) => ({ ...goods[i % goods.length], key: `l${i}`, addedAt: i }));
  const total = Math.round(lines.reduce((s, l) => s + l.price * l.qty - (l.discount ?? 0), 0) * 100) / 100;
  return {
    uuid: '0b6f6a0e-3c1e-4f6b-9a51-2f7d2a8b9c10',
    receiptNo: 1024,
    createdAt: '2026-03-05T04:07:00.000Z',
    cashierId: 'c1',
    cashierName: 'Айгүл Серікқызы',
    priceTierCode: 'retail',
    lines,
    payments: [{ method: 'cash', amount: total, tendered: Math.ceil(total / 1000) * 1000 + 1000 }],
    total,
    change: Math.ceil(total / 1000) * 1000 + 1000 - total,
    status: 'pending',
  };
}

export const receiptLink = 'https://app.orvanta.example.kz/checkview/0b6f6a0e-3c1e-4f6b-9a51-2f7d2a8b9c10';

/**
 * A sale that reaches every part of the receipt with texts of every shape: letters above the
 * capitals and below the line, a word too long for the paper, a customer, a seller, discounts,
 * a round-off, a card payment through a terminal and bonus points.
 */
export function variedSale(): SaleReceipt {
  const names = [
    'ЁЙ Ққ Ғғ Үү Ұұ Өө Һһ Әә Іі Ңң «Құрт» (ащы) 100 г',
    'Wjgpqy ÅÉÎÕÜ çŞğ — «Joy» №7, ¼ кг; [ƒ] {∑}',
    'Сүзбеқұртайранқымызшұбатқаймақмайсарымайірімшікбалбалқаймақ',
    'Жүгері ұны 1 кг',
    '🍎 Алма Apple 😀',
  ];
  const lines: SaleLine[] = names.map((name, i) => ({
    key: `v${i}`,
    name,
    unit: i === 3 ? 'кг' : 'шт',
    price: 1234.5 * (i + 1),
    qty: i === 3 ? 0.375 : i + 1,
    addedAt: i,
    ...(i % 2 ? { discount: 12.34 * i } : {}),
  }));
  return {
    uuid: '5d2c9e31-8a41-4f0e-b7c2-1f3e5a6b7c8d',
    receiptNo: 987654,
    createdAt: '2026-12-31T23:59:00.000Z',
    cashierId: 'c2',
    cashierName: 'Ержан Әбдіқадырұлы-Жүсіпбеков',
    priceTierCode: 'retail',
    customer: { _id: 'k1', name: 'ЖШС «Өркен-Құрылыс» Үлгі' },
    seller: { _id: 's1', name: 'Гүлнұр' },
    lines,
    manualDiscount: 150,
    receiptDisc: { mode: 'sum', value: 150 },
    card: { _id: 'card1', code: '777', kind: 'cashback', percent: 5, holder: 'Әлия' },
    discount: 61.73,
    roundOff: 0.4,
    payments: [
      {
        method: 'card',
        amount: 20000,
        terminal: { provider: 'kaspi', terminalName: 'Kaspi Gold №2', method: 'card', txId: '123456789012', cardMask: '4400 43** **** 1234' },
      },
      { method: 'cash', amount: 5000.6, tendered: 10000 },
      { method: 'bonus', amount: 100 },
    ],
    total: 25100.6,
    change: 4999.4,
    bonusAccrued: 1250.03,
    status: 'pending',
  };
}

/**
 * A sale of `count` lines whose names, shop texts and amounts are drawn from every kind of
 * character a receipt may carry (letters with marks above and below, wide and narrow signs,
 * emoji, combining accents), the same for a seed on every run.
 */
export function scrambledSale(seed: number, count = 40): { receipt: SaleReceipt; header: PrintHeader } {
  const pool = [
    ...'АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯабвгдеёжзийклмнопрстуфхцчшщъыьэюя',
    ...'ӘәІіҢңҒғҮүҰұҚқӨөҺһ',
    ...'AÅÉÎÕÜWjgpqyfçŞğßÆø',
    ...'0123456789',
    ...'«»—–-.,;:!?()[]{}№%₸−×+/|@#&*\'"',
    'й\u0306',
    'е\u0301',
    '🍎',
    '😀',
    '¼',
  ];
  let state = seed >>> 0 || 1;
  const next = (n: number) => {
    state = (Math.imul(state, 1_103_515_245) + 12_345) >>> 0;
    return (state >>> 8) % n;
  };
  const word = () => Array.from({ length: 1 + next(9) }, () => pool[next(pool.length)]).join('');
  const phrase = (words: number) => Array.from({ length: 1 + next(words) }, word).join(' ');
  const lines: SaleLine[] = Array.from({ length: count }, (_, i) => ({
    key: `s${i}`,
    name: phrase(i % 7 === 0 ? 14 : 5),
    unit: next(2) ? 'кг' : 'шт',
    price: next(1_000_000) / 100,
    qty: 1 + next(5),
    addedAt: i,
    ...(next(3) === 0 ? { discount: next(10_000) / 100 } : {}),
  }));
  const total = Math.round(lines.reduce((sum, l) => sum + l.price * l.qty - (l.discount ?? 0), 0) * 100) / 100;
  return {
    receipt: {
      uuid: `00000000-0000-4000-8000-${String(seed).padStart(12, '0')}`,
      receiptNo: 1 + next(1_000_000),
      createdAt: '2026-06-15T12:34:00.000Z',
      cashierId: 'c3',
      cashierName: phrase(3),
      priceTierCode: 'retail',
      customer: { _id: 'k', name: phrase(4) },
      lines,
      payments: [{ method: 'cash', amount: total, tendered: total + 1000 }],
      total,
      change: 1000,
      status: 'pending',
    },
    header: {
      shopName: phrase(3),
      address: phrase(6),
      posName: word(),
      header: `${phrase(4)}\n${phrase(2)}`,
      footer: `${phrase(5)}\n${word()}`,
      printBranding: { slogan: phrase(3), showLogo: true, receipts: true, labels: false },
    },
  };
}
