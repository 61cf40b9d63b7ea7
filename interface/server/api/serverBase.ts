// The server base of this build. A release build sets VITE_ZOZIZ_SERVER_BASE to the maker's
// back-office address; without it the build talks to a server on this machine (the tests' fake
// server listens there), never to an address nobody chose.
import { normaliseServerUrl } from './serverUrl';

export const DEFAULT_SERVER_BASE = 'http://127.0.0.1:47180/api';

export const SERVER_BASE = normaliseServerUrl(import.meta.env?.VITE_ZOZIZ_SERVER_BASE || DEFAULT_SERVER_BASE);
