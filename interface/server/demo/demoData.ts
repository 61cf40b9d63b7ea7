// The canned shop of demo mode: tiers, the owner and the cashier, the bootstrap, clients and cards.
import type { LoyaltyCard } from '../../domain/saleRecords';
import type { BootstrapInfo, CashierRecord } from '../api/records';

export const DEMO_TIERS = [
  { code: 'retail', name: 'Розница', isDefault: true },
  { code: 'wholesale', name: 'Опт' },
  { code: 'dealer', name: 'Дилер' },
];

const DEMO_POS = { _id: 'demo-pos', name: 'Демо точка', address: 'Туркестан' };

const allRights = {
  posDeleteLine: true,
  posChangePrice: true,
  posChangeTier: true,
  posGiveDebt: true,
  posMinimize: true,
  posCashDrawer: true,
  posRefund: true,
  posDiscount: true,
  posUniversal: true,
};

export const DEMO_OWNER: CashierRecord = {
  id: 'demo-owner',
  name: 'Демо администратор',
  isOwner: true,
  pointOfSale: DEMO_POS,
  permissions: allRights,
};

export const DEMO_CASHIER: CashierRecord = {
  id: 'demo-cashier',
  name: 'Демо кассир',
  isOwner: false,
  pointOfSale: DEMO_POS,
  permissions: { ...allRights, posCashDrawer: false, posRefund: false },
};

export const DEMO_BOOTSTRAP: BootstrapInfo = {
  device: { _id: 'demo-device', name: 'Демо касса' },
  shop: { _id: 'demo-shop', name: 'Orvanta Демо', address: 'Туркестан', priceTiers: DEMO_TIERS },
  pointOfSale: null,
  settings: { receiptHeader: 'ДЕМО-ЧЕК · не фискальный', receiptFooter: 'Спасибо за покупку!', maxDiscountDefault: 15 },
};

export const DEMO_CLIENTS = [
  { _id: 'demo-c1', name: 'ИП Сапарова А.', phone: '+7 701 000 00 01', debt: 45_000 },
  { _id: 'demo-c2', name: 'Магазин «Береке»', phone: '+7 702 000 00 02', debt: 0, defaultPriceTierCode: 'wholesale' },
  { _id: 'demo-c3', name: 'Школа № 12', phone: '+7 705 000 00 03', debt: 12_500, defaultPriceTierCode: 'dealer' },
];

const noDates = { activatedAt: null, expiresAt: null };

export const DEMO_CARDS: LoyaltyCard[] = [
  { _id: 'demo-card-1', code: '0400019000006', kind: 'discount', percent: 10, holder: 'Айгерим Н.', ...noDates },
  { _id: 'demo-card-2', code: '0400019000037', kind: 'cashback', percent: 5, validDays: 365, balance: 1_250, holder: 'Ержан К.', ...noDates },
  { _id: 'demo-card-3', code: '0400019000068', kind: 'employee', percent: 0, userId: 'demo-cashier', holder: 'Демо кассир', ...noDates },
];
