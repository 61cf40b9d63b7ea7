// Build settings Vite writes into the bundle.
interface ImportMetaEnv {
  readonly VITE_ZOZIZ_SERVER_BASE?: string;
}

interface ImportMeta {
  readonly env: ImportMetaEnv;
}
