import { describe, expect, it } from 'vitest';
import { pageAttributes, resolveTheme } from './theme';
import type { ThemeSetting } from './theme';

describe('resolveTheme', () => {
  it.each<{ setting: ThemeSetting; stored: string | null; dark: boolean; want: string }>([
    { setting: 'light', stored: 'dark', dark: true, want: 'light' },
    { setting: 'dark', stored: 'light', dark: false, want: 'dark' },
    { setting: 'system', stored: null, dark: true, want: 'dark' },
    { setting: 'system', stored: null, dark: false, want: 'light' },
    { setting: 'system', stored: 'light', dark: true, want: 'light' },
    { setting: 'system', stored: 'dark', dark: false, want: 'dark' },
    { setting: 'system', stored: 'sepia', dark: true, want: 'dark' },
  ])('$setting, stored $stored, system dark $dark → $want', ({ setting, stored, dark, want }) => {
    expect(resolveTheme(setting, stored, dark)).toBe(want);
  });
});

describe('pageAttributes', () => {
  it.each([
    { s: { theme: 'light' as const, fastMode: true, touch: true, fontScale: 125 }, want: { theme: 'light', motion: 'off', touch: 'on', fsScale: 1.25 } },
    { s: { theme: 'dark' as const, fastMode: false, touch: false }, want: { theme: 'dark', motion: 'on', touch: 'off', fsScale: 1 } },
  ])('$s', ({ s, want }) => expect(pageAttributes(s, null, false)).toEqual(want));
});
