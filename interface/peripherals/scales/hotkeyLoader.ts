// The root's hot-key loader for the scales settings: the label scales' key layout from the shop's
// server. Demo mode and a register without a real server have none to hand out.
import { isApiError } from '../../server/api/apiError';
import type { ScaleHotkeyLayout } from './scalePlus';
import type { HotkeyLoader } from './uploadRun';

export interface HotkeyServer {
  scaleHotkeys(): Promise<ScaleHotkeyLayout | null>;
}

/** The server's layout; a server that answers 404 keeps no layout: null. */
export async function loadHotkeys(server: HotkeyServer): Promise<ScaleHotkeyLayout | null> {
  try {
    return await server.scaleHotkeys();
  } catch (e) {
    if (isApiError(e) && e.status === 404) return null;
    throw e;
  }
}

/** What the root hands the administrator panel as `loadHotkeys`: nothing in demo mode. */
export function hotkeyLoaderFor(server: HotkeyServer | null | undefined, demo: boolean): HotkeyLoader | undefined {
  if (demo || !server) return undefined;
  return () => loadHotkeys(server);
}
