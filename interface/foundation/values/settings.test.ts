import { describe, expect, it } from 'vitest';
import { defaultSettings, defaultWebSettings, fullscreenSetting, loadSettings, networkPrinterPort, settingsFromStored } from './settings';

describe('loading the settings', () => {
  it.each([
    ['desktop, nothing stored', null, true, defaultSettings()],
    ['browser, nothing stored', null, false, defaultWebSettings()],
    ['desktop, language stored', { lang: 'ru' }, true, { ...defaultSettings(), lang: 'ru' }],
    ['browser, language stored', { lang: 'ru' }, false, { ...defaultSettings(), lang: 'ru', theme: 'system' }],
    ['browser, theme picked by hand', { theme: 'dark', themePicked: true }, false, { ...defaultSettings(), theme: 'dark', themePicked: true }],
  ])('%s', (_name, stored, desktop, expected) => {
    expect(settingsFromStored(stored, desktop)).toEqual(expected);
  });

  it('replaces object values whole instead of merging them', () => {
    const s = settingsFromStored({ vfd: { enabled: true, port: 'COM3' } }, true);
    expect(s.vfd).toEqual({ enabled: true, port: 'COM3' });
    expect('charset' in s.vfd).toBe(false);
  });

  it('reads the "settings" entry and writes nothing back', async () => {
    const writes: string[] = [];
    const store = {
      getKV: async <T>(key: string) => (key === 'settings' ? ({ paperWidth: 58 } as T) : null),
      setKV: async (key: string) => void writes.push(key),
    };
    expect((await loadSettings(store, true)).paperWidth).toBe(58);
    expect(writes).toEqual([]);
  });

  it('hands out fresh default objects', () => {
    const a = defaultSettings();
    a.vfd.port = 'COM9';
    expect(defaultSettings().vfd.port).toBe('');
  });
});

describe('full screen', () => {
  it.each([
    [{ fullscreen: false }, true, 'Windows', false],
    [{ fullscreen: true }, false, 'X11; Linux', true],
    [{}, true, 'X11; Linux x86_64', true],
    [{}, false, 'Mozilla/5.0 (Windows NT 10.0)', true],
    [{}, false, 'X11; Linux x86_64', false],
  ])('%j desktop %s on %s → %s', (settings, desktop, userAgent, expected) => {
    expect(fullscreenSetting(settings, { desktop, userAgent })).toBe(expected);
  });
});

it.each([
  [0, 9100],
  ['', 9100],
  ['abc', 9100],
  ['9101', 9101],
  [515, 515],
])('network printer port %j → %s', (typed, port) => {
  expect(networkPrinterPort(typed)).toBe(port);
});
