// Value rules shared by every screen: rounding, texts, identifiers, tiers, units, settings.
export * from './rounding';
export * from './formatting';
export * from './clock';
export * from './uuid';
export * from './units';
export * from './catalogItem';
export * from './tiers';
export * from './settings';
export * from './version';
