// The label designer of one label scale: the template (saved on every change), a preview with
// the blue samples of what the scale prints itself, and the upload of the static parts as a
// 1-bit picture with the fixed placement table of the scale's own fields.
import { useEffect, useRef, useState } from 'preact/hooks';
import { useTranslator } from '../../foundation/i18n';
import { getLocalStore } from '../../foundation/store/localStore';
import { packLabelBitmap } from './labelBitmap';
import { canvasMeasure, drawLabel, fetchLogo, renderLabel } from './labelCanvas';
import {
  LABEL_FIELDS,
  LABEL_FONT,
  LABEL_HEIGHT,
  LABEL_KEY,
  LABEL_WIDTH,
  previewLayout,
  slotName,
  staticLayout,
  SUBTITLE_MAX,
  templateFrom,
  TITLE_MAX,
  type LabelDesign,
  type LabelLang,
  type LabelPicture,
  type Measure,
  type ScaleLabelTemplate,
} from './labelLayout';
import type { KvStore, ScaleConfig } from './scaleConfig';
import { ScaleDevice } from './scaleDevice';
import { scaleErrorText } from './scaleErrors';
import type { ScaleStatus } from './uploadRun';
import './scales.css';

export interface DesignerDeps {
  store(): Promise<KvStore>;
  fetchLogo(url: string | null): Promise<ImageBitmap | null>;
  /** The 17,920 bytes of the static layout. */
  bitmap(template: ScaleLabelTemplate, logo: ImageBitmap | null): Uint8Array;
}

/** Text widths when no canvas can measure (a test page): a rough monospace guess. */
const guessMeasure: Measure = (text, size) => text.length * size * 0.6;

function measureOnCanvas(): Measure {
  const ctx = typeof OffscreenCanvas === 'undefined' ? null : new OffscreenCanvas(1, 1).getContext('2d');
  return ctx ? canvasMeasure(ctx, LABEL_FONT) : guessMeasure;
}

const pictureOf = (logo: ImageBitmap | null): LabelPicture => ({ logo: logo ? { width: logo.width, height: logo.height } : null });

export const desktopDesignerDeps: DesignerDeps = {
  store: getLocalStore,
  fetchLogo: (url) => fetchLogo(url),
  bitmap: (template, logo) => packLabelBitmap(renderLabel(staticLayout(template, pictureOf(logo), measureOnCanvas()), logo)),
};

export interface ScaleLabelDesignerProps {
  scale: ScaleConfig;
  shopName: string;
  logoUrl: string | null;
  back(): void;
  deps?: Partial<DesignerDeps>;
  device?: Pick<ScaleDevice, 'uploadScaleLabel'>;
}

const defaultDevice = new ScaleDevice();

export function ScaleLabelDesigner({ scale, shopName, logoUrl, back, deps: given, device = defaultDevice }: ScaleLabelDesignerProps) {
  const t = useTranslator();
  const deps = useRef({ ...desktopDesignerDeps, ...given }).current;
  const [template, setTemplate] = useState<ScaleLabelTemplate | null>(null);
  const [logo, setLogo] = useState<ImageBitmap | null>(null);
  const [status, setStatus] = useState<ScaleStatus | null>(null);
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    let live = true;
    deps
      .store()
      .then((s) => s.getKV(LABEL_KEY))
      .catch(() => null)
      .then((stored) => live && setTemplate(templateFrom(stored, shopName)));
    deps
      .fetchLogo(logoUrl)
      .then((l) => live && setLogo(l))
      .catch(() => undefined);
    return () => {
      live = false;
    };
  }, [deps, shopName, logoUrl]);

  useEffect(() => {
    const ctx = template && canvas.current?.getContext('2d');
    if (!ctx || !template) return;
    drawLabel(ctx, previewLayout(template, pictureOf(logo), canvasMeasure(ctx, LABEL_FONT), t('scaleLabelSampleName')), logo);
  }, [template, logo, t]);

  const change = (patch: Partial<ScaleLabelTemplate>) => {
    if (!template) return;
    const next = { ...template, ...patch };
    setTemplate(next);
    deps
      .store()
      .then((s) => s.setKV(LABEL_KEY, next))
      .catch((e: unknown) => setStatus({ state: 'fail', text: e instanceof Error ? e.message : String(e) }));
  };

  const uploading = status?.state === 'busy';
  const upload = async () => {
    if (!template) return;
    setStatus({ state: 'busy', text: t('scaleLabelSending') });
    try {
      const bitmap = deps.bitmap({ ...template, logo: template.logo && logo !== null }, logo);
      await device.uploadScaleLabel(scale.host, template.slot, { width: LABEL_WIDTH, height: LABEL_HEIGHT }, LABEL_FIELDS, bitmap);
      setStatus({ state: 'ok', text: t('scaleLabelDone', { slot: slotName(template.slot) }) });
    } catch (e) {
      setStatus({ state: 'fail', text: scaleErrorText(t, e) });
    }
  };

  const seg = <V extends string | number>(options: readonly [V, string][], value: V | undefined, pick: (v: V) => void, name: string) => (
    <div class="seg" data-field={name}>
      {options.map(([v, label]) => (
        <button key={String(v)} type="button" class={value === v ? 'on' : ''} aria-pressed={value === v} onClick={() => pick(v)}>
          {label}
        </button>
      ))}
    </div>
  );

  return (
    <div class="scales-settings scale-designer" data-view="designer">
      <div class="row-gap">
        <button type="button" class="btn sm" disabled={uploading} onClick={back}>
          ← {t('back')}
        </button>
        <h3>
          {t('scaleLabelTitle')} · {scale.name}
        </h3>
      </div>
      <canvas ref={canvas} class="scale-label-preview" width={LABEL_WIDTH} height={LABEL_HEIGHT} aria-label={t('scaleLabelTitle')} />
      <p class="muted">{t('scaleLabelPreviewHint')}</p>
      {template && (
        <>
          <div class="field">
            <span>{t('scaleLabelDesign')}</span>
            {seg<LabelDesign>(
              [
                ['classic', t('scaleLabelClassic')],
                ['band', t('scaleLabelBand')],
                ['simple', t('scaleLabelSimple')],
              ],
              template.design,
              (design) => change({ design }),
              'design',
            )}
          </div>
          <div class="field">
            <span>{t('scaleLabelLang')}</span>
            {seg<LabelLang>(
              [
                ['kk', 'Қазақша'],
                ['ru', 'Русский'],
                ['both', t('scaleLabelLangBoth')],
              ],
              template.lang,
              (lang) => change({ lang }),
              'lang',
            )}
          </div>
          <label class="field">
            <span>{t('scaleLabelHeader')}</span>
            <input
              class="input"
              name="title"
              maxLength={TITLE_MAX}
              value={template.title}
              onInput={(e) => change({ title: e.currentTarget.value.slice(0, TITLE_MAX) })}
            />
          </label>
          <label class="field">
            <span>{t('scaleLabelSubtitle')}</span>
            <input
              class="input"
              name="subtitle"
              maxLength={SUBTITLE_MAX}
              placeholder={t('scaleLabelSubtitlePh')}
              value={template.subtitle}
              onInput={(e) => change({ subtitle: e.currentTarget.value.slice(0, SUBTITLE_MAX) })}
            />
          </label>
          <label class={template.logo && logo ? 'switch on' : 'switch'}>
            <input
              type="checkbox"
              name="logo"
              disabled={!logo}
              checked={template.logo && logo !== null}
              onChange={(e) => change({ logo: e.currentTarget.checked })}
            />
            <span class="switch-track" />
            <span>{t(logo ? 'scaleLabelLogo' : 'scaleLabelNoLogo')}</span>
          </label>
          <div class="field">
            <span>{t('scaleLabelSlot')}</span>
            {seg<6 | 7>(
              [
                [7, 'D1'],
                [6, 'D0'],
              ],
              template.slot,
              (slot) => change({ slot }),
              'slot',
            )}
            <p class="muted">{t('scaleLabelSlotHint')}</p>
          </div>
          <div class="row-gap">
            <button
              type="button"
              class="btn primary"
              data-action="upload-label"
              disabled={uploading || template.title.trim() === ''}
              onClick={() => void upload()}
            >
              {t('scaleLabelUpload')}
            </button>
            {status && (
              <span class={`scale-status is-${status.state}`} data-status={status.state}>
                <span aria-hidden="true">{status.state === 'ok' ? '✓' : status.state === 'fail' ? '✕' : '…'}</span> {status.text}
              </span>
            )}
          </div>
        </>
      )}
    </div>
  );
}
