// The demo switch: a browser storage key, honoured only inside the desktop shell.
export const DEMO_MODE_KEY = 'zoziz:mode';
export const DEMO_SERVER_URL = 'demo://orvanta';
export const DEMO_LINK = { serverUrl: DEMO_SERVER_URL, deviceToken: 'demo' } as const;

export interface ModeStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

export interface DemoModeEnv {
  desktop: boolean;
  storage?: ModeStorage | null;
}

/** On only in the shell and only while the key reads "demo"; a storage failure counts as off. */
export function isDemoMode(env: DemoModeEnv): boolean {
  if (!env.desktop) return false;
  try {
    return env.storage?.getItem(DEMO_MODE_KEY) === 'demo';
  } catch {
    return false;
  }
}

export function isDemoLink(cfg: { serverUrl: string } | null | undefined): boolean {
  return cfg?.serverUrl === DEMO_SERVER_URL;
}

/** Writes the switch and reloads; the next start opens the demo store. */
export function enterDemo(storage: ModeStorage, reload: () => void): void {
  storage.setItem(DEMO_MODE_KEY, 'demo');
  reload();
}

/** Removes the switch and reloads; the next start opens the register's own store. */
export function exitDemo(storage: ModeStorage, reload: () => void): void {
  storage.removeItem(DEMO_MODE_KEY);
  reload();
}
