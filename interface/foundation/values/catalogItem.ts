// The catalogue item and price tier as the server delivers them (the fields shared code reads).

export interface PriceTier {
  code: string;
  name: string;
  isDefault?: boolean;
}

export interface TierPrice {
  tierCode: string;
  value: number;
}

export interface CatalogItem {
  _id: string;
  name: string;
  unit: string;
  sellPrice: TierPrice[];
  barcodes: string[];
  weightPlu?: number | null;
  tags?: string[];
  cost?: number;
  maxDiscount?: number;
  packQuantity?: number;
  boxQuantity?: number;
  minStock?: number;
}
