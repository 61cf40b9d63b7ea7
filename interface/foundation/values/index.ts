// Value rules shared by every screen: rounding, texts, identifiers, tiers, units, settings.
export * from './rounding';
export * from './formatting';
export * from './clock';
export * from './uuid';
export * from './units';
export * from './catalog-item';
export * from './tiers';
export * from './settings';
export * from './version';
