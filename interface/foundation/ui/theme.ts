// The page-wide attributes the style sheet switches on: theme, motion, touch and font scale.
import { useEffect } from 'preact/hooks';

export type ThemeSetting = 'light' | 'dark' | 'system';
export type ResolvedTheme = 'light' | 'dark';

/** Written by the shop's web cabinet on the same origin; the register only reads it. */
export const THEME_STORAGE_KEY = 'orvanta-theme';
const DARK_QUERY = '(prefers-color-scheme: dark)';

export function resolveTheme(setting: ThemeSetting, stored: string | null, systemDark: boolean): ResolvedTheme {
  if (setting === 'light' || setting === 'dark') return setting;
  if (stored === 'light' || stored === 'dark') return stored;
  return systemDark ? 'dark' : 'light';
}

export interface PageLookSettings {
  theme: ThemeSetting;
  fastMode: boolean;
  touch: boolean;
  fontScale?: number;
}

export interface PageAttributes {
  theme: ResolvedTheme;
  motion: 'on' | 'off';
  touch: 'on' | 'off';
  fsScale: number;
}

export function pageAttributes(s: PageLookSettings, stored: string | null, systemDark: boolean): PageAttributes {
  return {
    theme: resolveTheme(s.theme, stored, systemDark),
    motion: s.fastMode ? 'off' : 'on',
    touch: s.touch ? 'on' : 'off',
    fsScale: (s.fontScale ?? 100) / 100,
  };
}

export function applyPageAttributes(root: HTMLElement, a: PageAttributes): void {
  root.setAttribute('data-theme', a.theme);
  root.setAttribute('data-motion', a.motion);
  root.setAttribute('data-touch', a.touch);
  root.style.setProperty('--fs-scale', String(a.fsScale));
}

function storedTheme(): string | null {
  try {
    return globalThis.localStorage?.getItem(THEME_STORAGE_KEY) ?? null;
  } catch {
    return null;
  }
}

function systemPrefersDark(): boolean {
  return typeof matchMedia === 'function' && matchMedia(DARK_QUERY).matches;
}

/**
 * Keeps the document root's attributes in step with the settings; "system" is resolved again
 * when the system preference changes, when browser storage changes and when the page shows again.
 */
export function usePageAttributes(s: PageLookSettings, doc: Document = document): void {
  const { theme, fastMode, touch, fontScale } = s;
  useEffect(() => {
    const look = { theme, fastMode, touch, fontScale };
    const apply = () => applyPageAttributes(doc.documentElement, pageAttributes(look, storedTheme(), systemPrefersDark()));
    apply();
    if (theme !== 'system') return;
    const media = typeof matchMedia === 'function' ? matchMedia(DARK_QUERY) : null;
    const onVisible = () => {
      if (doc.visibilityState === 'visible') apply();
    };
    media?.addEventListener('change', apply);
    globalThis.addEventListener('storage', apply);
    doc.addEventListener('visibilitychange', onVisible);
    return () => {
      media?.removeEventListener('change', apply);
      globalThis.removeEventListener('storage', apply);
      doc.removeEventListener('visibilitychange', onVisible);
    };
  }, [theme, fastMode, touch, fontScale, doc]);
}
