// @vitest-environment happy-dom
import { act, cleanup, render } from '@testing-library/preact';
import { afterEach, describe, expect, it } from 'vitest';
import { LanguageProvider } from '../../foundation/i18n';
import type { VfdConfig } from '../../foundation/values/settings';
import type { DisplayFrame } from './displayFrame';
import type { SaleDisplayState } from './saleDisplay';
import { useSaleDisplay } from './useSaleDisplay';

afterEach(cleanup);

const vfd: VfdConfig = { enabled: true, port: 'COM3', protocol: 'plain', charset: 'cp866' };
const idle: SaleDisplayState = { lines: [], selected: null, total: 0, paying: false, lastSale: null, shopName: 'Береке' };

describe('useSaleDisplay', () => {
  it('recomputes only when what the display shows from changes, and stops when the screen goes', () => {
    const shown: DisplayFrame[] = [];
    let stops = 0;
    const display = { showOnDisplay: (_c: VfdConfig, f: DisplayFrame) => void shown.push(f), stopDisplay: async () => void stops++ };
    function Screen({ state }: { state: SaleDisplayState }) {
      useSaleDisplay(vfd, state, display);
      return null;
    }
    const ui = (state: SaleDisplayState, lang: 'kk' | 'ru') => (
      <LanguageProvider lang={lang} setLang={() => {}}>
        <Screen state={state} />
      </LanguageProvider>
    );
    const view = render(ui(idle, 'kk'));
    view.rerender(ui({ ...idle }, 'kk'));
    view.rerender(ui(idle, 'ru'));
    view.rerender(ui({ ...idle, lines: [{ name: 'Нан', price: 150, qty: 1 }], total: 150 }, 'ru'));
    expect(shown.map((f) => f.l2.trim())).toEqual(['Кош келдiнiз!', 'Добро пожаловать!', 'Итого            150']);
    expect(stops).toBe(0);
    act(() => view.unmount());
    expect(stops).toBe(1);
  });
});
