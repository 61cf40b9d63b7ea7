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
