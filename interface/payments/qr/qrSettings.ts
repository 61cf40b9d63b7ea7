// Build settings of the customer-facing codes: the bank whose transfer links carry its logo, the
// logo itself, and the public site demo receipts link to.
import { publicBaseOf } from '../../server/api/serverUrl';

export const TRANSFER_BANK_HOST: string = import.meta.env?.VITE_ZOZIZ_TRANSFER_BANK_HOST ?? 'kaspi.kz';

/** A plain square mark: the register draws no bank's trademark of its own. */
export const BANK_LOGO_SVG =
  '<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 10 10"><rect width="10" height="10" rx="2" fill="#e2231a"/><circle cx="5" cy="5" r="2.6" fill="#fff"/></svg>';

export const DEMO_PUBLIC_BASE: string = import.meta.env?.VITE_ZOZIZ_DEMO_PUBLIC_BASE ?? 'https://demo.orvanta.kz';

/** Where receipt pages live: the linked server without its "/api", or the demo site. */
export function publicBaseFor(serverBase: string | null | undefined, demo: boolean): string {
  return demo || !serverBase ? DEMO_PUBLIC_BASE : publicBaseOf(serverBase);
}
