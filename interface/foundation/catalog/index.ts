// Finding goods: the catalogue index, barcode, PLU and weight-barcode lookups, name search.
export * from './fold';
export * from './catalogIndex';
export * from './scalePrefixes';
export * from './ean13';
export * from './weightBarcode';
export * from './lookup';
export * from './link';
export * from './search';
export * from './quickSections';
