// The catalogue the stock scene and its test share.
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';

export const sceneTiers: PriceTier[] = [{ code: 'retail', name: 'Бөлшек', isDefault: true }];
export const sceneItems: CatalogItem[] = [
  { _id: 'milk', name: 'Сүт 3,2% 1 л', unit: 'шт', barcodes: ['4870000000017'], sellPrice: [{ tierCode: 'retail', value: 650 }] },
  { _id: 'flour', name: 'Ұн 1-сорт', unit: 'кг', barcodes: ['4870000000024'], sellPrice: [{ tierCode: 'retail', value: 420 }] },
  { _id: 'tea', name: 'Шай қара 100 г', unit: 'шт', barcodes: ['4870000000031'], sellPrice: [{ tierCode: 'retail', value: 1200 }] },
];
