// The strip over the sale screen in demo mode: what the demo catalogue holds, the cart filler and
// the way out.
import { useTranslator } from '../../foundation/i18n';
import { formatCount } from '../../foundation/values/formatting';

export interface DemoStripProps {
  itemCount: number;
  quickSections: ReadonlyArray<{ itemIds?: readonly unknown[] }>;
  /** The cart's buttons; left out while the screen below offers no cart to fill. */
  cart?: { empty: boolean; onFill(): void; onClear(): void };
  onExit(): void;
}

export function DemoStrip({ itemCount, quickSections, cart, onExit }: DemoStripProps) {
  const t = useTranslator();
  const refs = quickSections.reduce((n, s) => n + (s.itemIds?.length ?? 0), 0);
  return (
    <div class="demo-strip" data-demo-strip>
      <span class="demo-tag">DEMO</span>
      <span class="demo-strip__text" data-demo-counts>
        {t('demoCatalog', { n: formatCount(itemCount) })}
        {' · '}
        {t('demoQuick', { f: formatCount(quickSections.length), n: formatCount(refs) })}
      </span>
      {cart && (
        <>
          <button type="button" class="btn sm" data-action="demo-fill" onClick={cart.onFill}>
            {t('demoFill')}
          </button>
          <button type="button" class="btn sm" data-action="demo-clear" disabled={cart.empty} onClick={cart.onClear}>
            {t('demoClear')}
          </button>
        </>
      )}
      <button type="button" class="btn sm" data-action="demo-exit" onClick={onExit}>
        {t('demoExit')}
      </button>
    </div>
  );
}
