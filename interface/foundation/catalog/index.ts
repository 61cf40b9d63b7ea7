// Finding goods: the catalogue index, barcode, PLU and weight-barcode lookups, name search.
export * from './fold';
export * from './catalog-index';
export * from './scale-prefixes';
export * from './ean13';
export * from './weight-barcode';
export * from './lookup';
export * from './link';
export * from './search';
export * from './quick-sections';
