import { describe, expect, it } from 'vitest';
import { floydSteinberg, packLabelBitmap } from './labelBitmap';
import {
  ean13Bars,
  fitSize,
  LABEL_FIELDS,
  logoFit,
  previewLayout,
  SAMPLE_BLUE,
  staticLayout,
  templateFrom,
  type LabelDesign,
  type LabelLang,
  type LabelOp,
  type Measure,
  type ScaleLabelTemplate,
} from './labelLayout';

const measure: Measure = (text, size, bold) => text.length * size * (bold ? 0.6 : 0.5);
const template = (patch: Partial<ScaleLabelTemplate> = {}): ScaleLabelTemplate => ({ ...templateFrom(null, 'Дүкен'), ...patch });
const noLogo = { logo: null };
const squareLogo = { logo: { width: 100, height: 50 } };

type Text = Extract<LabelOp, { op: 'text' }>;
type Rect = Extract<LabelOp, { op: 'rect' }>;
const texts = (ops: LabelOp[]) => ops.filter((o): o is Text => o.op === 'text');
const rects = (ops: LabelOp[]) => ops.filter((o): o is Rect => o.op === 'rect');
const rectAt = (ops: LabelOp[], x: number, y: number) => rects(ops).filter((r) => r.x === x && r.y === y);

describe('static label layout', () => {
  it.each<[LabelDesign, { band: boolean; headerRule: number | null; nameRule: boolean; border: number; bottom: number; bold: boolean }]>([
    ['classic', { band: false, headerRule: 3, nameRule: true, border: 3, bottom: 2, bold: true }],
    ['band', { band: true, headerRule: null, nameRule: true, border: 4, bottom: 2, bold: true }],
    ['simple', { band: false, headerRule: 1, nameRule: false, border: 1, bottom: 1, bold: false }],
  ])('%s: band, rules, box and caption weight', (design, want) => {
    const ops = staticLayout(template({ design }), noLogo, measure);
    expect(ops[0]).toEqual({ op: 'rect', x: 0, y: 0, w: 448, h: 320, color: 'white' });
    expect(rectAt(ops, 0, 0).some((r) => r.color === 'black' && r.w === 448 && r.h === 42)).toBe(want.band);
    expect(rectAt(ops, 8, 42).map((r) => r.h)).toEqual(want.headerRule === null ? [] : [want.headerRule]);
    expect(rectAt(ops, 8, 86).map((r) => [r.w, r.h])).toEqual(want.nameRule ? [[432, 2]] : []);
    expect(rectAt(ops, 8, 270).map((r) => [r.w, r.h])).toEqual([[432, want.bottom]]);
    expect(rectAt(ops, 208, 202).map((r) => [r.w, r.h])).toContainEqual([want.border, 62]);
    const captions = texts(ops).filter((o) => o.baseline === 'top');
    expect(captions.every((c) => c.bold === want.bold)).toBe(true);
    const header = texts(ops).find((o) => o.text === 'Дүкен') as Text;
    expect(header.color).toBe(want.band ? 'white' : 'black');
    expect(header.align).toBe(design === 'simple' ? 'left' : 'center');
    expect(header.x).toBe(design === 'simple' ? 8 : 8 + 432 / 2);
    // Nothing of the static layout is drawn in the samples' blue.
    expect(ops.some((o) => 'color' in o && o.color === SAMPLE_BLUE)).toBe(false);
  });

  it.each<[LabelLang, string[]]>([
    ['kk', ['1 КГ БАҒАСЫ, ₸', 'САЛМАҒЫ, КГ', 'СОМАСЫ, ₸', 'КОДЫ:', 'ОРАЛҒАН:']],
    ['ru', ['ЦЕНА ЗА 1 КГ, ₸', 'ВЕС, КГ', 'СУММА, ₸', 'КОД:', 'УПАКОВАНО:']],
    ['both', ['БАҒАСЫ / ЦЕНА ЗА 1 КГ', 'САЛМАҒЫ / ВЕС, КГ', 'СОМАСЫ / СУММА, ₸', 'КОД:', 'ОРАЛҒАН / УПАКОВАНО:']],
  ])('%s captions at their places', (lang, captions) => {
    const placed = texts(staticLayout(template({ lang }), noLogo, measure))
      .filter((o) => o.baseline === 'top')
      .map((o) => [o.text, o.x, o.y]);
    expect(placed).toEqual([
      [captions[0], 216, 92],
      [captions[1], 216, 146],
      [captions[2], 218, 208],
      [captions[3], 10, 228],
      [captions[4], 10, 284],
    ]);
  });

  it('band: the total caption is white on a black bar at the box top', () => {
    const ops = staticLayout(template({ design: 'band' }), noLogo, measure);
    expect(rectAt(ops, 208, 202)).toContainEqual({ op: 'rect', x: 208, y: 202, w: 232, h: 20, color: 'black' });
    expect(texts(ops).find((o) => o.y === 206)).toMatchObject({ x: 218, color: 'white' });
  });

  it('title alone is fitted from 26 px at y 21; with a subtitle from 22 px at y 14, the subtitle from 13 at y 33', () => {
    const alone = texts(staticLayout(template(), noLogo, measure)).find((o) => o.text === 'Дүкен');
    expect(alone).toMatchObject({ size: 26, y: 21, bold: true, baseline: 'middle' });
    const two = texts(staticLayout(template({ subtitle: '  Абай 1  ' }), noLogo, measure));
    expect(two.find((o) => o.text === 'Дүкен')).toMatchObject({ size: 22, y: 14 });
    expect(two.find((o) => o.text === 'Абай 1')).toMatchObject({ size: 13, y: 33, bold: false });
    expect(texts(staticLayout(template({ design: 'simple' }), noLogo, measure)).find((o) => o.text === 'Дүкен')?.size).toBe(22);
  });

  it('a logo moves the header text right; in band it sits on a white square', () => {
    const ops = staticLayout(template({ design: 'band' }), squareLogo, measure);
    const square = ops.findIndex((o) => o.op === 'rect' && o.color === 'white' && o.x === 6 && o.y === 2 && o.w === 38 && o.h === 38);
    const logo = ops.findIndex((o) => o.op === 'logo');
    const band = ops.findIndex((o) => o.op === 'rect' && o.color === 'black' && o.h === 42);
    expect(band).toBeGreaterThan(0);
    expect(square).toBeGreaterThan(band);
    expect(logo).toBeGreaterThan(square);
    expect(ops[logo]).toEqual({ op: 'logo', x: 8, y: 12, w: 34, h: 17 });
    expect(texts(ops).find((o) => o.text === 'Дүкен')?.x).toBe(50 + 390 / 2);
    expect(staticLayout(template({ logo: false }), squareLogo, measure).some((o) => o.op === 'logo')).toBe(false);
  });

  it('previews the samples in blue at the field places, the name clipped at the right edge', () => {
    const ops = previewLayout(template(), noLogo, measure, 'КОЛБАСА ДОКТОРСКАЯ ОЧЕНЬ ДЛИННАЯ ВКУСНАЯ');
    const glyphs = ops.filter((o) => o.op === 'glyph');
    const name = glyphs.filter((g) => g.y === 48);
    expect(name[0]).toMatchObject({ x: 10, w: 16, size: 28, color: SAMPLE_BLUE });
    expect(name.length).toBe(27);
    expect(
      glyphs
        .filter((g) => g.y === 222)
        .map((g) => g.text)
        .join(''),
    ).toBe('00001');
    expect(glyphs.find((g) => g.y === 222)).toMatchObject({ x: 58, w: 8, size: 22 });
    const bars = rects(ops).filter((r) => r.color === SAMPLE_BLUE);
    expect(bars[0]).toMatchObject({ x: 10, y: 96, w: 2, h: 90 });
  });
});

describe('helpers', () => {
  it.each([
    ['fits at the largest size', 'AB', 13, 100, 13],
    ['shrinks until it fits', 'ABCDEFGHIJ', 13, 70, 11],
    ['takes the smallest when none fits', 'ABCDEFGHIJKLMNOP', 13, 10, 10],
  ])('fitSize %s', (_name, text, max, width, want) => expect(fitSize(measure, text, true, max, 10, width)).toBe(want));

  it.each([
    [100, 50, { w: 34, h: 17 }],
    [50, 100, { w: 17, h: 34 }],
    [1000, 1, { w: 34, h: 1 }],
    [10, 10, { w: 34, h: 34 }],
  ])('logo %d × %d fits as %o', (w, h, want) => expect(logoFit(w, h)).toEqual(want));

  it('lays a stored template over the defaults and ignores wrong values', () => {
    expect(templateFrom({ design: 'band', slot: 6, title: 'X'.repeat(70), lang: 'de', logo: 'yes' }, 'Shop')).toEqual({
      design: 'band',
      lang: 'both',
      title: 'X'.repeat(60),
      subtitle: '',
      logo: true,
      slot: 6,
    });
  });

  it('sends the placement table name first', () => {
    expect(LABEL_FIELDS.map((f) => f.id)).toEqual([1, 0, 2, 3, 4, 14, 6]);
  });

  it('EAN-13 bars span 95 modules', () => {
    const bars = ean13Bars('2000001006351');
    const [start, width] = bars[bars.length - 1];
    expect(bars[0][0]).toBe(0);
    expect(start + width).toBe(95);
  });
});

function canvas(w = 448, h = 320, fill: [number, number, number, number] = [255, 255, 255, 255]) {
  const data = new Uint8ClampedArray(w * h * 4);
  for (let i = 0; i < w * h; i++) data.set(fill, i * 4);
  return { width: w, height: h, data };
}
function dot(img: ReturnType<typeof canvas>, x: number, y: number, rgba: [number, number, number, number]) {
  img.data.set(rgba, (y * img.width + x) * 4);
}

describe('label bitmap', () => {
  it.each<[string, [number, number, [number, number, number, number]][], [number, number][]]>([
    ['all white', [], []],
    ['a dot at (0, 0)', [[0, 0, [0, 0, 0, 255]]], [[0, 0x80]]],
    ['a dot at (447, 319)', [[447, 319, [0, 0, 0, 255]]], [[17_919, 0x01]]],
    ['the ninth dot of a row', [[8, 1, [0, 0, 0, 255]]], [[57, 0x80]]],
    [
      'grey 128 is white, 127 black',
      [
        [0, 0, [128, 128, 128, 255]],
        [1, 0, [127, 127, 127, 255]],
      ],
      [[0, 0x40]],
    ],
    [
      'a black dot of alpha 127 is white, 128 black',
      [
        [0, 0, [0, 0, 0, 127]],
        [2, 0, [0, 0, 0, 128]],
      ],
      [[0, 0x20]],
    ],
  ])('%s', (_name, dots, set) => {
    const img = canvas();
    for (const [x, y, rgba] of dots) dot(img, x, y, rgba);
    const bits = packLabelBitmap(img);
    expect(bits.length).toBe(17_920);
    const nonZero = [...bits].flatMap((b, i) => (b ? [[i, b]] : []));
    expect(nonZero).toEqual(set);
  });

  it('refuses a picture of another size', () => {
    expect(() => packLabelBitmap(canvas(447, 320))).toThrow('bad-label');
  });

  it('dithers mid-grey into an even mix and keeps black and white as they are', () => {
    const grey = floydSteinberg(canvas(16, 16, [128, 128, 128, 255]));
    const black = [...Array(256).keys()].filter((i) => grey.data[i * 4] === 0).length;
    expect(black).toBeGreaterThan(100);
    expect(black).toBeLessThan(156);
    expect([...floydSteinberg(canvas(4, 4, [0, 0, 0, 255])).data].filter((v, i) => i % 4 !== 3 && v !== 0)).toEqual([]);
    expect([...floydSteinberg(canvas(4, 4, [255, 255, 255, 0])).data].every((v) => v === 255)).toBe(true);
  });

  it('spreads the error to the right: 100 then 200 grey on a row gives black then white', () => {
    const img = canvas(2, 1, [0, 0, 0, 255]);
    dot(img, 0, 0, [100, 100, 100, 255]);
    dot(img, 1, 0, [110, 110, 110, 255]);
    floydSteinberg(img);
    // 100 → black, error 100·7/16 = 43.75 → 110 + 43 = 153 → white.
    expect([img.data[0], img.data[4]]).toEqual([0, 255]);
  });
});
