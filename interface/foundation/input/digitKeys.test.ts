import { describe, expect, it } from 'vitest';
import { DigitKeyMap, detectKeyboardLayout, digitFromKeyEvent, layoutFromDigitKey, pickRepairedCode } from './digitKeys';
import type { KeyLike } from './digitKeys';

const key = (code: string, k: string, mods: Partial<KeyLike> = {}): KeyLike => ({
  code,
  key: k,
  shiftKey: false,
  ctrlKey: false,
  altKey: false,
  metaKey: false,
  ...mods,
});

describe('digitFromKeyEvent', () => {
  it.each([
    { name: 'top row under a Kazakh layout', ev: key('Digit2', 'ә'), want: '2' },
    { name: 'keypad digit', ev: key('Numpad7', '7'), want: '7' },
    { name: 'top row zero', ev: key('Digit0', '0'), want: '0' },
    { name: 'shift held', ev: key('Digit2', '"', { shiftKey: true }), want: null },
    { name: 'ctrl held', ev: key('Digit2', '2', { ctrlKey: true }), want: null },
    { name: 'alt held', ev: key('Digit2', '2', { altKey: true }), want: null },
    { name: 'meta held', ev: key('Digit2', '2', { metaKey: true }), want: null },
    { name: 'a letter key', ev: key('KeyA', 'ф'), want: null },
    { name: 'keypad decimal', ev: key('NumpadDecimal', ','), want: null },
  ])('$name', ({ ev, want }) => expect(digitFromKeyEvent(ev)).toBe(want));
});

describe('layoutFromDigitKey', () => {
  it.each([
    { name: 'Kazakh letter on a digit key', ev: key('Digit3', 'і'), want: 'kk' },
    { name: 'Kazakh capital', ev: key('Digit4', 'Ң'), want: 'kk' },
    { name: 'other non-digit character', ev: key('Digit2', 'é'), want: 'other' },
    { name: 'digit typed: nothing to say', ev: key('Digit2', '2'), want: null },
    { name: 'keypad keys do not count', ev: key('Numpad2', 'ә'), want: null },
    { name: 'modifier held', ev: key('Digit2', 'ә', { shiftKey: true }), want: null },
    { name: 'named key instead of a character', ev: key('Digit2', 'Dead'), want: null },
  ])('$name', ({ ev, want }) => expect(layoutFromDigitKey(ev)).toBe(want));
});

describe('repair of scanned digits', () => {
  const kazakhScanner = () => {
    const map = new DigitKeyMap();
    map.learn(key('Digit2', 'ә'));
    map.learn(key('Digit3', 'і'));
    map.learn(key('Digit4', 'ң'));
    return map;
  };

  it.each([
    { name: 'letters turned back into digits', text: 'ә0ің5', want: '20345' },
    { name: 'capitals looked up in lower case', text: 'Ә0ІҢ5', want: '20345' },
    { name: 'shorter than 4 characters stays', text: 'ә0і', want: 'ә0і' },
    { name: 'one unknown letter: no partial repair', text: 'ә0іжң', want: 'ә0іжң' },
    { name: 'digits only stay', text: '20345', want: '20345' },
    { name: 'empty text', text: '', want: '' },
  ])('$name', ({ text, want }) => expect(kazakhScanner().repair(text)).toBe(want));

  it('does nothing before anything was learned', () => {
    expect(new DigitKeyMap().repair('ә0ің5')).toBe('ә0ің5');
  });

  it.each([
    { name: 'digit typed without shift', ev: key('Digit2', '2') },
    { name: 'shifted press', ev: key('Digit2', '"', { shiftKey: true }) },
    { name: 'a letter key', ev: key('KeyQ', 'й') },
    { name: 'named key', ev: key('Digit2', 'Unidentified') },
  ])('learns nothing from: $name', ({ ev }) => {
    const map = new DigitKeyMap();
    map.learn(ev);
    expect(map.size).toBe(0);
  });

  it('normalises typographic quotes to the plain ones learned', () => {
    const map = new DigitKeyMap();
    map.learn(key('Digit2', '"'));
    map.learn(key('Digit7', "'"));
    expect(map.repair('«”„“»‘’')).toBe('2222277');
  });

  it('a newer observation overwrites an older one', () => {
    const map = new DigitKeyMap();
    map.learn(key('Digit2', 'ә'));
    map.learn(key('Digit5', 'ә'));
    expect(map.repair('әәәә')).toBe('5555');
  });
});

describe('pickRepairedCode', () => {
  it.each([
    { typed: 'ә0ің5', shadow: '20345', want: '20345' },
    { typed: 'ә0ің5', shadow: '203', want: 'ә0ің5' },
    { typed: 'ә0ің5', shadow: '203456', want: 'ә0ің5' },
    { typed: '20345', shadow: '20345', want: '20345' },
    { typed: '20345', shadow: '99999', want: '20345' },
    { typed: 'әің', shadow: '234', want: 'әің' },
  ])('typed $typed, shadow $shadow → $want', ({ typed, shadow, want }) => expect(pickRepairedCode(typed, shadow)).toBe(want));
});

describe('detectKeyboardLayout', () => {
  const withMap = (entries: Record<string, string>) => ({
    keyboard: { getLayoutMap: async () => ({ get: (c: string) => entries[c] }) },
  });
  it.each([
    { name: 'no keyboard map in this browser', nav: {}, want: null },
    { name: 'Kazakh layout', nav: withMap({ Digit2: 'ә' }), want: 'kk' },
    { name: 'Russian layout types digits', nav: withMap({ Digit2: '2' }), want: null },
    { name: 'another layout', nav: withMap({ Digit2: 'é' }), want: 'other' },
    { name: 'nothing on the key', nav: withMap({}), want: null },
    { name: 'the map fails', nav: { keyboard: { getLayoutMap: () => Promise.reject(new Error('denied')) } }, want: null },
  ])('$name', async ({ nav, want }) => expect(await detectKeyboardLayout(nav)).toBe(want));
});
