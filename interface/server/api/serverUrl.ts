// Server addresses: the base every call is appended to, and which bases the register will talk to.

/** The server base from an address typed or configured: a scheme, no trailing "/", ending "/api". */
export function normaliseServerUrl(text: string): string {
  let url = text.trim().replace(/\/+$/, '');
  if (!/^https?:\/\//i.test(url)) url = `https://${url}`;
  if (!/\/api$/i.test(url)) url = `${url}/api`;
  return url;
}

/** The public base (receipt and QR links): the server base without its final "/api" or "/api/". */
export function publicBaseOf(serverBase: string): string {
  return serverBase.replace(/\/api\/?$/i, '');
}

function isLoopbackHost(hostname: string): boolean {
  const host = hostname.replace(/^\[|\]$/g, '').toLowerCase();
  if (host === 'localhost' || host === '::1') return true;
  return /^127\.\d{1,3}\.\d{1,3}\.\d{1,3}$/.test(host);
}

/**
 * Credentials (device token, owner password, PINs) travel only over https; plain http is allowed
 * to this machine alone, where nothing can listen in between.
 */
export function isSafeServerUrl(url: string): boolean {
  let parsed: URL;
  try {
    parsed = new URL(url);
  } catch {
    return false;
  }
  if (parsed.protocol === 'https:') return true;
  return parsed.protocol === 'http:' && isLoopbackHost(parsed.hostname);
}
