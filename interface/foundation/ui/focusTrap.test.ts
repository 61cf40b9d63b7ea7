// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { tabTarget } from './focusTrap';
import { isModalOpen, isTopModal, modalDepth, pushModal, removeModal } from './modalStack';

describe('tabTarget', () => {
  const items = ['a', 'b', 'c'];
  it.each([
    { name: 'no focusable element keeps the box', items: [], active: 'box', inside: true, shift: false, want: 'box' },
    { name: 'Tab on the last wraps to the first', items, active: 'c', inside: true, shift: false, want: 'a' },
    { name: 'Shift+Tab on the first wraps to the last', items, active: 'a', inside: true, shift: true, want: 'c' },
    { name: 'Shift+Tab on the box goes to the last', items, active: 'box', inside: true, shift: true, want: 'c' },
    { name: 'Tab from outside goes to the first', items, active: 'page', inside: false, shift: false, want: 'a' },
    { name: 'Shift+Tab from outside goes to the last', items, active: 'page', inside: false, shift: true, want: 'c' },
    { name: 'Tab in the middle is the browser’s', items, active: 'a', inside: true, shift: false, want: null },
    { name: 'Shift+Tab in the middle is the browser’s', items, active: 'b', inside: true, shift: true, want: null },
    { name: 'Tab on the box is the browser’s', items, active: 'box', inside: true, shift: false, want: null },
  ])('$name', ({ items: list, active, inside, shift, want }) => {
    expect(tabTarget(list, 'box', active, inside, shift)).toBe(want);
  });
});

describe('modal stack', () => {
  it('only the last opened is the top; closing it hands the top back', () => {
    const first = {};
    const second = {};
    expect(isModalOpen()).toBe(false);
    pushModal(first);
    pushModal(second);
    expect([isTopModal(first), isTopModal(second), modalDepth()]).toEqual([false, true, 2]);
    removeModal(first);
    expect(isTopModal(second)).toBe(true);
    removeModal(second);
    removeModal(second);
    expect([isModalOpen(), isTopModal(second)]).toEqual([false, false]);
  });

  it('a dialog opening around an already pushed nested one goes below it', () => {
    const outerBox = document.createElement('div');
    const innerBox = document.createElement('div');
    outerBox.append(innerBox);
    const inner = {};
    const outer = {};
    pushModal(inner, innerBox);
    pushModal(outer, outerBox);
    expect(isTopModal(inner)).toBe(true);
    removeModal(inner);
    expect(isTopModal(outer)).toBe(true);
    removeModal(outer);
  });
});
