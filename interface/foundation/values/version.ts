// The version text sent with device calls and printed where asked.
import { isDesktop } from '../platform/shell';

export const DESKTOP_VERSION = '0.4.36';
export const WEB_VERSION = '1.0.13m';

export function zozizVersion(desktop: boolean = isDesktop()): string {
  return desktop ? DESKTOP_VERSION : WEB_VERSION;
}
