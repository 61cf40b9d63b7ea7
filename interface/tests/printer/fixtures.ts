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
  const lines: SaleLine[] = names.map((name, i) => ({ key: `v${i}`, name, unit: i === 3 ? 'кг' : 'шт', price: 1234.5 * (i + 1), qty: i === 3 ? 0.375 : i + 1, addedAt: i, ...(i % 2 ? { discount: 12.34 * i } : {}) }));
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
      { method: 'card', amount: 20000, terminal: { provider: 'kaspi', terminalName: 'Kaspi Gold №2', method: 'card', txId: '123456789012', cardMask: '4400 43** **** 1234' } },
      { method: 'cash', amount: 5000.6, tendered: 10000 },
      { method: 'bonus', amount: 100 },
    ],
    total: 25100.6,
    change: 4999.4,
    bonusAccrued: 1250.03,
    status: 'pending',
  };
}
