// The number dialog of a weighed item, following the live weight of the first Massa-K scale: a
// stable weight above 0 fills the field until the cashier enters something, and the cashier can
// always type the weight (no scale, a failing one, an unstable reading).
import type { ComponentChildren } from 'preact';
import { useEffect, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { NumberDialog } from '../../foundation/input/NumberDialog';
import { formatQty } from '../../foundation/values/formatting';
import { isDesktop } from '../../foundation/platform/shell';
import { getLocalStore } from '../../foundation/store/localStore';
import { isMassak, loadScales, type ScaleConfig } from './scaleConfig';
import { ScaleDevice, type WeightReading } from './scaleDevice';
import { scaleErrorText } from './scaleErrors';
import './scales.css';
import { gramsFactor, pollWeight, shownWeight, type LiveWeight, type PollTimers } from './weightPoll';

/** Where the dialog finds its scale; the default reads the store and the shell's command. */
export interface WeighSource {
  /** The configured scales; only called inside the desktop shell. */
  scales(): Promise<readonly ScaleConfig[]>;
  read(scale: ScaleConfig): Promise<WeightReading>;
  desktop(): boolean;
  timers?: PollTimers;
}

export interface WeighDialogProps {
  title: ComponentChildren;
  unit: string;
  validate?: (n: number) => string | null | undefined;
  onSubmit: (n: number) => void;
  onClose: () => void;
  extra?: ComponentChildren;
  /** Keep it the same object for the dialog's life: a new one starts the polling again. */
  source?: WeighSource;
}

const device = new ScaleDevice();

/** The register's own scales list and the shell's Massa-K command. */
export const desktopWeighSource: WeighSource = {
  scales: async () => loadScales(await getLocalStore()),
  read: (scale) => device.readMassakWeight(scale),
  desktop: isDesktop,
};

function useLiveWeight(unit: string, source: WeighSource): { weight: LiveWeight | null; factor: number } {
  const factor = gramsFactor(unit);
  const [weight, setWeight] = useState<LiveWeight | null>(null);
  useEffect(() => {
    if (factor === null || !source.desktop()) return;
    let stop: (() => void) | null = null;
    let closed = false;
    source
      .scales()
      .then((list) => {
        const scale = list.find(isMassak);
        if (!scale || closed) return;
        setWeight({ kind: 'connecting' });
        stop = pollWeight(() => source.read(scale), setWeight, source.timers);
      })
      .catch(() => undefined);
    return () => {
      closed = true;
      stop?.();
    };
  }, [factor, source]);
  return { weight, factor: factor ?? 1 };
}

export function WeighDialog({ title, unit, validate, onSubmit, onClose, extra, source = desktopWeighSource }: WeighDialogProps) {
  const t = useTranslator();
  const { weight, factor } = useLiveWeight(unit, source);
  const [follow, setFollow] = useState<number | undefined>(undefined);

  let line: { cls: string; text: string } | null = null;
  let followed: number | undefined;
  if (weight?.kind === 'connecting') line = { cls: 'muted', text: t('weighConnecting') };
  else if (weight?.kind === 'failed') line = { cls: 'bad', text: t('weighScaleFail', { msg: scaleErrorText(t, weight.error) }) };
  else if (weight?.kind === 'reading') {
    const w = shownWeight(weight.reading.grams, factor);
    if (!(w > 0)) line = { cls: 'muted', text: t('weighEmpty') };
    else if (weight.reading.stable) {
      followed = w;
      line = { cls: 'ok', text: t('weighStable', { w: formatQty(w), unit }) };
    } else line = { cls: 'muted', text: t('weighUnstable', { w: formatQty(w), unit }) };
  }
  useEffect(() => {
    if (followed !== undefined) setFollow(followed);
  }, [followed]);

  const status = line && (
    <div class={`weigh-live ${line.cls}`} data-testid="weigh-live">
      <span class="weigh-live-icon" aria-hidden="true">
        ⚖
      </span>
      <span>{line.text}</span>
    </div>
  );
  return (
    <NumberDialog
      title={title}
      initial={0}
      allowDecimal
      suffix={unit}
      validate={validate}
      onSubmit={onSubmit}
      onClose={onClose}
      extra={extra}
      follow={follow}
      status={status}
    />
  );
}
