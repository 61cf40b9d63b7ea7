// Which screen stands in the window; evaluated on every change, the first match wins.

export type Route = 'duplicate' | 'storeError' | 'loading' | 'setup' | 'noServer' | 'login' | 'sale';

export interface RouteInputs {
  duplicate: boolean;
  /** Start-up failed for a reason other than a missing cache. */
  storeError: boolean;
  loading: boolean;
  linked: boolean;
  revoked: boolean;
  hasBootstrap: boolean;
  /** The first bootstrap is on its way: not yet a reason for the no-server notice. */
  bootstrapLoading?: boolean;
  hasApi: boolean;
  hasCashier: boolean;
}

export function chooseRoute(s: RouteInputs): Route {
  if (s.duplicate) return 'duplicate';
  if (s.storeError) return 'storeError';
  if (s.loading) return 'loading';
  if (!s.linked || s.revoked) return 'setup';
  if (!s.hasBootstrap && s.bootstrapLoading && s.hasApi) return 'loading';
  if (!s.hasBootstrap || !s.hasApi) return 'noServer';
  if (!s.hasCashier) return 'login';
  return 'sale';
}
