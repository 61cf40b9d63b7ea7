// The customer display in the real window, for its end-to-end test and benchmark:
// window.__display sends through the page's display driver (and so the shell's serial_write),
// drives it as the sale screen does, and shows the settings tab in a small harness.
import { render } from 'preact';
import { useState } from 'preact/hooks';
import { LanguageProvider } from '../../foundation/i18n/language';
import { makeTranslator } from '../../foundation/i18n/translate';
import { ToastProvider } from '../../foundation/ui/Toasts';
import type { VfdConfig } from '../../foundation/values/settings';
import { customerDisplay } from '../../peripherals/display/customerDisplay';
import { DisplaySettingsPanel } from '../../peripherals/display/DisplaySettingsPanel';
import { detectFrame, TEST_FRAME } from '../../peripherals/display/displayFrame';
import { SaleDisplay, type SaleDisplayState } from '../../peripherals/display/saleDisplay';

const sale = new SaleDisplay(customerDisplay);
let panelCopy: VfdConfig | null = null;

async function outcome(run: () => Promise<void>): Promise<string | null> {
  try {
    await run();
    return null;
  } catch (e) {
    return e instanceof Error ? e.message : String(e);
  }
}

function Harness({ initial }: { initial: VfdConfig }) {
  const [vfd, setVfd] = useState(initial);
  panelCopy = vfd;
  return (
    <LanguageProvider lang="ru" setLang={() => {}}>
      <ToastProvider>
        <div class="modal display-harness" style="margin: 24px auto; max-width: 900px; padding: 24px; overflow: auto; max-height: 90vh">
          <DisplaySettingsPanel vfd={vfd} onChange={setVfd} />
        </div>
      </ToastProvider>
    </LanguageProvider>
  );
}

const api = {
  /** The settings test frame, with the initialisation. */
  sendTest: (config: VfdConfig) => outcome(() => customerDisplay.sendNow(config, TEST_FRAME)),
  sendDetect: (config: VfdConfig, n: number) => outcome(() => customerDisplay.sendNow(config, detectFrame(n))),
  /** One change of the sale screen's state. */
  sale(config: VfdConfig, state: SaleDisplayState, lang: 'kk' | 'ru') {
    sale.update(config, state, makeTranslator(lang));
  },
  /** `count` cart changes in one go, as a fast scanner makes them: a line more each time. */
  burst(config: VfdConfig, count: number, lang: 'kk' | 'ru') {
    const t = makeTranslator(lang);
    const lines: SaleDisplayState['lines'][number][] = [];
    for (let i = 1; i <= count; i++) {
      lines.push({ name: `Item ${i}`, price: 100, qty: 1 });
      sale.update(config, { lines: [...lines], selected: null, total: 100 * i, paying: false, lastSale: null, shopName: '' }, t);
    }
  },
  leave: () => sale.leave(),
  /** The settings tab over the page, editing a copy of `vfd`. */
  showPanel(vfd: VfdConfig) {
    const host = document.createElement('div');
    host.className = 'display-scene';
    host.style.cssText = 'position: fixed; inset: 0; z-index: 1000; background: var(--bg, #f4f5f7)';
    document.body.append(host);
    render(<Harness initial={vfd} />, host);
  },
  panelCopy: () => panelCopy,
};

export type DisplayScene = typeof api;
(window as unknown as { __display: DisplayScene }).__display = api;
