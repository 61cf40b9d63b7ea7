// The customer display: driver, sale-screen frames and the settings tab.
export { CustomerDisplay, customerDisplay, NO_PORT_MESSAGE } from './customerDisplay';
export type { PortInfo } from './customerDisplay';
export type { DisplayFrame, DisplayLamp } from './displayFrame';
export { frameFor, SaleDisplay } from './saleDisplay';
export type { SaleDisplayLine, SaleDisplayState } from './saleDisplay';
export { useSaleDisplay } from './useSaleDisplay';
export { DisplaySettingsPanel } from './DisplaySettingsPanel';
export type { DisplaySettingsPanelProps } from './DisplaySettingsPanel';
