// The label options of the bulk dialog: size, copies and what a label shows.
import { useTranslator } from '../../foundation/i18n';
import { labelSizes, labelSizeOf } from './labelGeometry';
import type { PriceLabelPrefs } from './labelPrefs';

export interface LabelOptionsProps {
  prefs: PriceLabelPrefs;
  onChange(prefs: PriceLabelPrefs): void;
}

const checks = [
  { field: 'showPrice', key: 'labelPrice' },
  { field: 'showBarcode', key: 'labelBarcode' },
  { field: 'showCaption', key: 'labelShop' },
] as const;

export function LabelOptions({ prefs, onChange }: LabelOptionsProps) {
  const t = useTranslator();
  const size = labelSizeOf(prefs.size);
  return (
    <div class="label-options">
      <div class="field">
        {t('labelSize')}
        <div class="seg" role="group" aria-label={t('labelSize')}>
          {labelSizes.map((s) => (
            <button
              key={s}
              type="button"
              class={s === size ? 'on' : ''}
              aria-pressed={s === size}
              data-size={s}
              onClick={() => onChange({ ...prefs, size: s })}
            >
              {s.replace('x', '×')}
            </button>
          ))}
        </div>
      </div>
      <div class="field">
        {t('labelCopies')}
        <div class="seg" role="group" aria-label={t('labelCopies')}>
          <button
            type="button"
            class={prefs.perQty ? 'on' : ''}
            aria-pressed={prefs.perQty}
            data-copies="qty"
            onClick={() => onChange({ ...prefs, perQty: true })}
          >
            {t('labelsByQty')}
          </button>
          <button
            type="button"
            class={prefs.perQty ? '' : 'on'}
            aria-pressed={!prefs.perQty}
            data-copies="one"
            onClick={() => onChange({ ...prefs, perQty: false })}
          >
            {t('labelsOne')}
          </button>
        </div>
      </div>
      <div class="row-gap">
        {checks.map((c) => (
          <label key={c.field} class="label-options__check">
            <input type="checkbox" data-check={c.field} checked={prefs[c.field]} onChange={(e) => onChange({ ...prefs, [c.field]: e.currentTarget.checked })} />
            {t(c.key)}
          </label>
        ))}
      </div>
      <p class="muted label-options__hint">{t('labelPrinterHint')}</p>
    </div>
  );
}
