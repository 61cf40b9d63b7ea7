// Build settings of the customer-facing codes.
interface ImportMetaEnv {
  /** The bank whose transfer links carry its logo in the middle of the transfer code; none when empty. */
  readonly VITE_ZOZIZ_TRANSFER_BANK_HOST?: string;
  /** The public site whose receipt pages demo mode links to. */
  readonly VITE_ZOZIZ_DEMO_PUBLIC_BASE?: string;
}
