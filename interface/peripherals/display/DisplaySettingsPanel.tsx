// The customer display tab of the register settings: port, speed, command set and charset of the
// dialog's unsaved copy of `vfd`, a test frame and a step-by-step search for the command set a
// display understands. Every byte it sends goes through the page's one display driver.
import { useCallback, useEffect, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n/language';
import { useToast } from '../../foundation/ui/Toasts';
import type { VfdConfig } from '../../foundation/values/settings';
import type { CustomerDisplay, PortInfo } from './customerDisplay';
import { customerDisplay } from './customerDisplay';
import { autoDetectPairs, DISPLAY_BAUDS, DISPLAY_CHARSETS, DISPLAY_PROTOCOLS, detectFrame, protocolLabel, TEST_FRAME } from './displayFrame';
import { normalizePortName } from './displayText';

/** The pause between two detection steps, for the cashier to look at the display. */
export const DETECT_STEP_MS = 3_000;

const hex4 = (n: number) => n.toString(16).padStart(4, '0');

/** "COM3 · USB-Serial · 067b:2303": the name, the product or maker, the USB ids. */
export function portLabel(port: PortInfo): string {
  const parts = [port.name];
  const maker = port.product || port.manufacturer;
  if (maker) parts.push(maker);
  if (port.kind === 'usb') parts.push(`${hex4(port.vid ?? 0)}:${hex4(port.pid ?? 0)}`);
  return parts.join(' · ');
}

const errorText = (e: unknown): string => (e instanceof Error ? e.message : String(e));

export interface DisplaySettingsPanelProps {
  /** The dialog's unsaved copy. */
  vfd: VfdConfig;
  onChange(vfd: VfdConfig): void;
  /** The driver; the page's own unless a test gives one. */
  display?: Pick<CustomerDisplay, 'listDisplayPorts' | 'sendNow'>;
}

export function DisplaySettingsPanel({ vfd, onChange, display = customerDisplay }: DisplaySettingsPanelProps) {
  const t = useTranslator();
  const toast = useToast();
  const [ports, setPorts] = useState<PortInfo[]>([]);
  const [typed, setTyped] = useState<string | null>(null);
  const [step, setStep] = useState(0);
  // The latest copy for the callbacks of sends and timers that outlive a render.
  const latest = useRef(vfd);
  latest.current = vfd;
  // A detection step is sent once, whatever re-renders (a language switch) happen meanwhile.
  const tools = useRef({ display, toast, t });
  tools.current = { display, toast, t };
  // Raised when a detection starts or ends, so a step still under way no longer moves it on.
  const run = useRef(0);

  const loadPorts = useCallback(async () => {
    try {
      setPorts(await display.listDisplayPorts());
    } catch (e) {
      setPorts([]);
      toast(t('vfdErr', { msg: errorText(e) }), 'error');
    }
  }, [display, toast, t]);

  useEffect(() => {
    void loadPorts();
  }, [loadPorts]);

  const endDetection = useCallback(() => {
    run.current++;
    setStep(0);
  }, []);

  // Leaving the panel ends a detection.
  useEffect(() => () => void run.current++, []);

  useEffect(() => {
    if (step === 0) return;
    const mine = run.current;
    const pair = autoDetectPairs[step - 1];
    let timer: ReturnType<typeof setTimeout> | undefined;
    const { display: driver, toast: show, t: tr } = tools.current;
    driver.sendNow({ ...latest.current, protocol: pair.protocol, charset: pair.charset }, detectFrame(step)).then(
      () => {
        if (run.current !== mine) return;
        timer = setTimeout(() => {
          if (run.current !== mine) return;
          if (step >= autoDetectPairs.length) endDetection();
          else setStep(step + 1);
        }, DETECT_STEP_MS);
      },
      (e) => {
        if (run.current !== mine) return;
        show(tr('vfdErr', { msg: errorText(e) }), 'error');
        endDetection();
      },
    );
    return () => clearTimeout(timer);
  }, [step, endDetection]);

  const change = (patch: Partial<VfdConfig>) => onChange({ ...latest.current, ...patch });

  const test = async () => {
    try {
      await display.sendNow(latest.current, TEST_FRAME);
      if (!latest.current.enabled) change({ enabled: true });
      toast(t('vfdSent'), 'ok');
    } catch (e) {
      toast(t('vfdErr', { msg: errorText(e) }), 'error');
    }
  };

  const startDetection = () => {
    run.current++;
    setStep(1);
  };

  const pickThis = () => {
    const pair = autoDetectPairs[step - 1];
    change({ protocol: pair.protocol, charset: pair.charset, enabled: true });
    endDetection();
    toast(t('vfdPicked'), 'ok');
  };

  const port = vfd.port ?? '';
  const listed = ports.some((p) => p.name === port);
  const pair = step > 0 ? autoDetectPairs[step - 1] : null;

  return (
    <div class="display-settings">
      <section class="settings-section">
        <h3 class="settings-title">{t('vfdTitle')}</h3>
        <label class="switch">
          <input type="checkbox" checked={vfd.enabled === true} onChange={(e) => change({ enabled: e.currentTarget.checked })} />
          <span class="switch-track" />
          {t('vfdEnabled')}
        </label>
      </section>
      <section class="settings-section">
        <div class="row-gap">
          <span class="field-label">{t('vfdPort')}</span>
          <button type="button" class="btn sm" title={t('vfdRefresh')} aria-label={t('vfdRefresh')} onClick={() => void loadPorts()}>
            ↻
          </button>
        </div>
        {ports.length === 0 ? (
          <p class="muted display-no-ports">{t('vfdNoPorts')}</p>
        ) : (
          <div class="row-gap display-ports">
            {ports.map((p) => (
              <button
                type="button"
                key={p.name}
                class={`btn sm${p.name === port ? ' primary' : ''}`}
                aria-pressed={p.name === port}
                onClick={() => change({ port: p.name, enabled: true })}
              >
                {portLabel(p)}
              </button>
            ))}
          </div>
        )}
        <input
          class="input display-port-input"
          placeholder="COM3 / /dev/cu.usbserial-…"
          value={typed ?? (listed ? '' : port)}
          onInput={(e) => {
            setTyped(e.currentTarget.value);
            change({ port: e.currentTarget.value });
          }}
          onBlur={(e) => {
            setTyped(null);
            change({ port: normalizePortName(e.currentTarget.value) });
          }}
        />
      </section>
      <section class="settings-section">
        <span class="field-label">{t('vfdBaud')}</span>
        <div class="seg display-bauds">
          {DISPLAY_BAUDS.map((b) => (
            <button type="button" key={b} class={vfd.baud === b ? 'on' : ''} aria-pressed={vfd.baud === b} onClick={() => change({ baud: b })}>
              {b}
            </button>
          ))}
        </div>
        <span class="field-label">{t('vfdProtocol')}</span>
        <div class="seg display-protocols">
          {DISPLAY_PROTOCOLS.map((p) => (
            <button
              type="button"
              key={p.value}
              class={vfd.protocol === p.value ? 'on' : ''}
              aria-pressed={vfd.protocol === p.value}
              onClick={() => change({ protocol: p.value })}
            >
              {p.label}
            </button>
          ))}
        </div>
        {vfd.protocol !== 'led' && (
          <>
            <span class="field-label">{t('vfdCharset')}</span>
            <div class="seg display-charsets">
              {DISPLAY_CHARSETS.map((c) => (
                <button
                  type="button"
                  key={c.value}
                  class={vfd.charset === c.value ? 'on' : ''}
                  aria-pressed={vfd.charset === c.value}
                  onClick={() => change({ charset: c.value })}
                >
                  {c.label}
                </button>
              ))}
            </div>
            <label class="switch">
              <input type="checkbox" checked={vfd.upper === true} onChange={(e) => change({ upper: e.currentTarget.checked })} />
              <span class="switch-track" />
              {t('vfdUpper')}
            </label>
          </>
        )}
      </section>
      <section class="settings-section">
        {pair ? (
          <div class="display-detecting">
            <p class="muted">{t('vfdAutoHint')}</p>
            <p class="display-step">
              <b>
                {step}/{autoDetectPairs.length} · {protocolLabel(pair.protocol)} · {pair.charset}
              </b>
            </p>
            <div class="row-gap">
              <button type="button" class="btn primary display-this" onClick={pickThis}>
                {t('vfdThis')}
              </button>
              <button type="button" class="btn display-stop" onClick={endDetection}>
                {t('vfdStop')}
              </button>
            </div>
          </div>
        ) : (
          <div class="row-gap">
            <button type="button" class="btn display-test" disabled={!port} onClick={() => void test()}>
              {t('vfdTest')}
            </button>
            <button type="button" class="btn display-auto" disabled={!port} onClick={startDetection}>
              {t('vfdAuto')}
            </button>
          </div>
        )}
      </section>
    </div>
  );
}
