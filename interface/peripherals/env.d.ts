// Build settings and asset imports of the printing modules.
interface ImportMetaEnv {
  /** The product's web page, shown as a QR code on the printer test page; none when empty. */
  readonly VITE_ZOZIZ_PRODUCT_URL?: string;
}

declare module '*.svg?raw' {
  const text: string;
  export default text;
}
