// The scales tab of the administrator panel: the list of scales with their test, goods upload and
// label buttons, the editor of one scale, and the label designer of a label scale. One scale
// operation runs at a time: while any status is busy every button of the list is disabled.
import { useEffect, useMemo, useRef, useState } from 'preact/hooks';
import { useTranslator, type Translate } from '../../foundation/i18n';
import { isDesktop } from '../../foundation/platform/shell';
import { getLocalStore } from '../../foundation/store/localStore';
import type { CatalogItem, PriceTier } from '../../foundation/values/catalogItem';
import { formatQty } from '../../foundation/values/formatting';
import { newUuid } from '../../foundation/values/uuid';
import {
  barcodeTypeFrom,
  isMassak,
  loadScales,
  MASSAK_DEFAULT_PORT,
  newScale,
  portDigits,
  portFrom,
  saveScales,
  scaleToSave,
  withScale,
  type KvStore,
  type ScaleConfig,
} from './scaleConfig';
import { ScaleDevice } from './scaleDevice';
import { scaleErrorText } from './scaleErrors';
import { ScaleLabelDesigner, type DesignerDeps } from './ScaleLabelDesigner';
import { scalesSummary } from './scalesSummary';
import { runScaleUpload, type CatalogLoader, type HotkeyLoader, type ScaleStatus } from './uploadRun';
import './scales.css';

export interface ScalesSettingsProps {
  items: readonly CatalogItem[];
  tiers: readonly PriceTier[];
  scalePrefixes?: string | null;
  /** The catalogue refresh; absent in demo mode, and then goods cannot be loaded. */
  loadCatalog?: CatalogLoader;
  loadHotkeys?: HotkeyLoader;
  shopName: string;
  logoUrl?: string | null;
  /** Seams for tests; the register's own store, shell and clock by default. */
  store?: () => Promise<KvStore>;
  device?: ScaleDevice;
  desktop?: boolean;
  uuid?: () => string;
  designer?: Partial<DesignerDeps>;
}

const defaultDevice = new ScaleDevice();

async function testScale(t: Translate, device: ScaleDevice, scale: ScaleConfig): Promise<ScaleStatus> {
  try {
    if (isMassak(scale)) {
      const reading = await device.readMassakWeight(scale);
      return { state: 'ok', text: t('scaleWeightNow', { w: formatQty(Math.round(reading.grams) / 1000) }) };
    }
    await device.pingScale(scale.host);
    return { state: 'ok', text: t('scaleOnline') };
  } catch (e) {
    return { state: 'fail', text: scaleErrorText(t, e) };
  }
}

function StatusLine({ status }: { status: ScaleStatus | undefined }) {
  if (!status) return null;
  const icon = status.state === 'ok' ? '✓' : status.state === 'fail' ? '✕' : '…';
  return (
    <span class={`scale-status is-${status.state}`} data-status={status.state} role={status.state === 'fail' ? 'alert' : undefined}>
      <span aria-hidden="true">{icon}</span> {status.text}
    </span>
  );
}

/** "Масса-К" out of the model choice's text. */
function massakName(t: Translate): string {
  return t('scaleModelMassak').split(' — ')[0];
}

export function ScalesSettings(props: ScalesSettingsProps) {
  const t = useTranslator();
  const { items, tiers, scalePrefixes, loadCatalog, loadHotkeys, shopName, logoUrl } = props;
  const device = props.device ?? defaultDevice;
  const desktop = props.desktop ?? isDesktop();
  // The first store seam stays for the screen's life, so a caller's inline function cannot reload the list.
  const openStore = useRef(props.store ?? getLocalStore).current;
  const uuid = props.uuid ?? newUuid;

  const [list, setList] = useState<ScaleConfig[] | null>(null);
  const [loadError, setLoadError] = useState<string | null>(null);
  const [editing, setEditing] = useState<{ scale: ScaleConfig; isNew: boolean; port: string; error: string | null } | null>(null);
  const [designing, setDesigning] = useState<ScaleConfig | null>(null);
  const [statuses, setStatuses] = useState<Readonly<Record<string, ScaleStatus>>>({});
  const [clear, setClear] = useState(false);

  useEffect(() => {
    let live = true;
    openStore()
      .then(loadScales)
      .then((l) => live && setList(l))
      .catch((e: unknown) => live && setLoadError(e instanceof Error ? e.message : String(e)));
    return () => {
      live = false;
    };
  }, [openStore]);

  const setStatus = (id: string, status: ScaleStatus) => setStatuses((s) => ({ ...s, [id]: status }));
  const busy = Object.values(statuses).some((s) => s.state === 'busy');
  const scales = useMemo(() => list ?? [], [list]);
  const hasLabelScale = scales.some((s) => !isMassak(s));
  const summary = useMemo(() => scalesSummary(t, scales, items, tiers, scalePrefixes), [t, scales, items, tiers, scalePrefixes]);

  const store = async (next: ScaleConfig[]) => {
    await saveScales(await openStore(), next);
    setList(next);
  };

  const check = async (scale: ScaleConfig) => {
    setStatus(scale.id, { state: 'busy', text: t('scaleChecking') });
    setStatus(scale.id, await testScale(t, device, scale));
  };

  const upload = async (scale: ScaleConfig) => {
    if (!loadCatalog) return;
    const final = await runScaleUpload(scale, scalePrefixes, clear, {
      t,
      loadCatalog,
      loadHotkeys,
      device,
      onStatus: (s) => setStatus(scale.id, s),
    });
    setStatus(scale.id, final);
  };

  const remove = (scale: ScaleConfig) => void store(scales.filter((s) => s.id !== scale.id)).catch((e: unknown) => setLoadError(String(e)));

  if (designing) {
    return (
      <ScaleLabelDesigner
        scale={designing}
        shopName={shopName}
        logoUrl={logoUrl ?? null}
        back={() => setDesigning(null)}
        deps={props.designer}
        device={device}
      />
    );
  }

  if (editing) {
    const x = editing.scale;
    const massak = isMassak(x);
    const edit = (change: Partial<ScaleConfig>) => setEditing((e) => e && { ...e, scale: { ...e.scale, ...change }, error: null });
    const save = async () => {
      const saved = scaleToSave(x);
      if (!saved) return setEditing((e) => e && { ...e, error: t('scaleNeedHost') });
      try {
        await store(withScale(scales, saved));
        setEditing(null);
      } catch (e) {
        setEditing((cur) => cur && { ...cur, error: e instanceof Error ? e.message : String(e) });
      }
    };
    const testStatus = statuses[x.id];
    return (
      <div class="scales-settings scale-editor" data-view="editor">
        <div class="row-gap">
          <button type="button" class="btn sm" onClick={() => setEditing(null)}>
            ← {t('back')}
          </button>
          <h3>{t(editing.isNew ? 'scaleAdd' : 'scaleEdit')}</h3>
        </div>
        <label class="field">
          <span>{t('scaleName')}</span>
          <input class="input" name="name" placeholder="Rongta" value={x.name} onInput={(e) => edit({ name: e.currentTarget.value })} />
        </label>
        {(desktop || massak) && (
          <div class="field">
            <span>{t('scaleModel')}</span>
            <div class="seg">
              <button type="button" class={!massak ? 'on' : ''} aria-pressed={!massak} onClick={() => edit({ model: 'rongta' })}>
                {t('scaleModelRongta')}
              </button>
              <button type="button" class={massak ? 'on' : ''} aria-pressed={massak} onClick={() => edit({ model: 'massak' })}>
                {t('scaleModelMassak')}
              </button>
            </div>
            {massak && <p class="muted">{t('scaleMassakHint')}</p>}
          </div>
        )}
        <label class="field">
          <span>{t('ipAddress')}</span>
          <input
            class="input"
            name="host"
            placeholder={massak ? '192.168.1.50' : '192.168.1.87'}
            value={x.host}
            onInput={(e) => {
              const host = e.currentTarget.value.trim();
              e.currentTarget.value = host;
              edit({ host });
            }}
          />
        </label>
        {massak ? (
          <label class="field">
            <span>{t('scalePort')}</span>
            <input
              class="input"
              name="port"
              inputMode="numeric"
              placeholder="5001"
              value={editing.port}
              onInput={(e) => {
                const digits = portDigits(e.currentTarget.value);
                e.currentTarget.value = digits;
                setEditing((cur) => cur && { ...cur, port: digits, scale: { ...cur.scale, port: portFrom(digits) }, error: null });
              }}
            />
          </label>
        ) : (
          <>
            <div class="field">
              <span>{t('scalePriceMode')}</span>
              <div class="seg">
                {([2, 0] as const).map((d) => (
                  <button
                    key={d}
                    type="button"
                    class={x.priceDecimals === d ? 'on' : ''}
                    aria-pressed={x.priceDecimals === d}
                    onClick={() => edit({ priceDecimals: d })}
                  >
                    {t(d === 2 ? 'scalePrice2' : 'scalePrice0')}
                  </button>
                ))}
              </div>
            </div>
            <label class="field">
              <span>{t('scaleBarcodeType')}</span>
              <input
                class="input"
                name="barcodeType"
                inputMode="numeric"
                value={String(x.barcodeType)}
                onChange={(e) => {
                  const n = barcodeTypeFrom(e.currentTarget.value);
                  e.currentTarget.value = String(n);
                  edit({ barcodeType: n });
                }}
              />
            </label>
          </>
        )}
        <div class="row-gap">
          <button type="button" class="btn" data-action="test" disabled={x.host.trim() === '' || busy} onClick={() => void check(x)}>
            {t('termTest')}
          </button>
          <StatusLine status={testStatus} />
        </div>
        {editing.error && <p class="error-text">{editing.error}</p>}
        <div class="row-gap scale-editor__buttons">
          <button type="button" class="btn" onClick={() => setEditing(null)}>
            {t('cancel')}
          </button>
          <button type="button" class="btn primary" data-action="save" disabled={busy} onClick={() => void save()}>
            {t('save')}
          </button>
        </div>
      </div>
    );
  }

  const openEditor = (scale: ScaleConfig, isNew: boolean) =>
    setEditing({ scale: { ...scale }, isNew, port: scale.port === undefined ? '' : String(scale.port), error: null });

  return (
    <div class="scales-settings" data-view="list">
      <p class="muted">{t('scalesHint')}</p>
      {loadError && <p class="error-text">{loadError}</p>}
      {list !== null && scales.length === 0 && <p class="muted">{t('scalesNone')}</p>}
      {scales.length > 0 && (
        <ul class="list scales-settings__list">
          {scales.map((s) => {
            const massak = isMassak(s);
            const second = massak
              ? `${massakName(t)} · ${s.host}:${s.port ?? MASSAK_DEFAULT_PORT} · ${t('scaleMassakRole')}`
              : `${s.host} · ${t(s.priceDecimals === 0 ? 'scalePrice0' : 'scalePrice2')}`;
            return (
              <li key={s.id} class="list-item scales-settings__row" data-scale={s.id}>
                <div class="scales-settings__what">
                  <strong>{s.name}</strong>
                  <span class="muted">{second}</span>
                  <StatusLine status={statuses[s.id]} />
                </div>
                <button type="button" class="btn sm" data-action="test" disabled={busy} onClick={() => void check(s)}>
                  {t('termTest')}
                </button>
                {!massak && loadCatalog && (
                  <button type="button" class="btn sm" data-action="upload" disabled={busy} onClick={() => void upload(s)}>
                    {t('scaleUpload')}
                  </button>
                )}
                {!massak && desktop && (
                  <button type="button" class="btn sm" data-action="label" disabled={busy} onClick={() => setDesigning(s)}>
                    {t('scaleLabel')}
                  </button>
                )}
                <button
                  type="button"
                  class="btn sm icon"
                  aria-label={t('scaleEdit')}
                  title={t('scaleEdit')}
                  disabled={busy}
                  onClick={() => openEditor(s, false)}
                >
                  ✎
                </button>
                <button type="button" class="btn sm icon danger" aria-label={t('delete')} title={t('delete')} disabled={busy} onClick={() => remove(s)}>
                  ✕
                </button>
              </li>
            );
          })}
        </ul>
      )}
      <div class="row-gap">
        <button type="button" class="btn primary" data-action="add" disabled={busy || list === null} onClick={() => openEditor(newScale(uuid), true)}>
          {t('scaleAdd')}
        </button>
      </div>
      {hasLabelScale && (
        <label class={clear ? 'switch on' : 'switch'}>
          <input type="checkbox" name="clear" checked={clear} disabled={busy} onChange={(e) => setClear(e.currentTarget.checked)} />
          <span class="switch-track" />
          <span>{t('scaleClear')}</span>
        </label>
      )}
      {list !== null && summary.length > 0 && (
        <div class="scales-settings__summary" data-testid="scales-summary">
          {summary.map((line) => (
            <p key={line} class="muted">
              {line}
            </p>
          ))}
        </div>
      )}
    </div>
  );
}
