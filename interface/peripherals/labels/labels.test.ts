// @vitest-environment happy-dom
// Shelf labels: the code check, the geometry, title fitting, copies, options, the page's HTML and
// printing from a hidden frame.
import { afterEach, describe, expect, it, vi } from 'vitest';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import { DEFAULT_BRANDING, type PrintBranding } from '../printHeader';
import { labelCopies, labelsForLines } from './cartLabels';
import { labelBarcodeSvg, isValidEan13 } from './labelBarcode';
import { labelGeometry } from './labelGeometry';
import { defaultLabelPrefs, LABEL_PREFS_KEY, loadLabelPrefs, saveLabelPrefs, type PriceLabelPrefs } from './labelPrefs';
import { countTitleLines, fitSmallTitle, type MeasureText } from './labelText';
import { priceLabelsHtml, type LabelPageTools, type PriceLabel } from './priceLabelsHtml';
import { FRAME_FALLBACK_MS, PRINT_DELAY_MS, PRINT_JOB_ATTRIBUTE, printHtmlInFrame, type ShellPrintFinished } from './printPriceLabels';

/** Every character 0.5 of the font size wide: titles measure the same on every machine. */
const even: MeasureText = (text, size) => text.length * size * 0.5;
const tools: LabelPageTools = { measure: even, barcodeSvg: (code, h) => labelBarcodeSvg(code, h) };
const prefs = (over: Partial<PriceLabelPrefs> = {}): PriceLabelPrefs => ({ ...defaultLabelPrefs, ...over });
const plain: PrintBranding = { ...DEFAULT_BRANDING, labels: false };
const branded: PrintBranding = { slogan: 'Сапалы тауар', showLogo: true, receipts: true, labels: true };

function page(labels: PriceLabel[], p = prefs(), b: PrintBranding = plain): Document {
  const doc = document.implementation.createHTMLDocument('');
  doc.documentElement.innerHTML = priceLabelsHtml(labels, p, b, tools).replace(/^<!DOCTYPE html>\n?/, '');
  return doc;
}

describe('isValidEan13', () => {
  it.each([
    ['4006381333931', true],
    ['4006381333932', false],
    ['400638133393', false],
    ['40063813339311', false],
    ['400638133393a', false],
    ['４００６３８１３３３９３１', false],
    ['', false],
  ])('%s → %s', (code, ok) => expect(isValidEan13(code)).toBe(ok));
});

describe('label geometry', () => {
  it.each([
    // size, branded, content width, title, price, bars, brand block
    ['58x40', false, 53, 3.6, 7.4, 11, 6],
    ['58x40', true, 53, 3.6, 7.4, 11, 6],
    ['58x30', false, 53, 3.6, 5.6, 8, 5],
    ['58x30', true, 53, 3.6, 5.6, 5, 5],
    ['40x30', false, 35, 3.1, 5.6, 8, 5],
    ['40x30', true, 35, 3.1, 5.6, 5, 5],
    ['30x20', false, 26.6, 2.6, 4.2, 6, 2.6],
    ['30x20', true, 26.6, 2.6, 4.2, 6, 2.6],
    ['100x50', false, 53, 3.6, 7.4, 11, 6],
  ] as const)('%s branded=%s', (size, isBranded, content, title, price, bars, brand) => {
    const g = labelGeometry(size, isBranded);
    expect([g.contentWidth, g.titleFont, g.priceFont, g.barHeight, g.brandHeight]).toEqual([content, title, price, bars, brand]);
  });
});

describe('title measuring', () => {
  // At size 2 a character is 1 wide and a space 1: usable width of 10 is 9.7.
  it.each([
    ['', 1],
    ['abc', 1],
    ['abc def', 1],
    ['abcd efgh', 1],
    ['abcde fghij', 2],
    ['abcdefghij', 2],
    ['abcdefghijklmnopqrstu', 3],
    ['ab   cd\tef', 1],
    ['ab   cd\tefg hij', 2],
  ])('%j takes %i lines', (title, lines) => expect(countTitleLines(title, 2, 10, even)).toBe(lines));

  it.each([
    // A title that fits at the base keeps it; a longer one steps down by 0.1 to the floor.
    ['Сүт 1л', 2.4, 2.4],
    ['Шоколад сүтті жаңғақпен 90 г', 2.4, 2.4],
    ['Шоколад сүтті жаңғақпен және мейізбен 90 г', 2.4, 2.2],
    ['Шоколад сүтті жаңғақпен және мейізбен және печеньемен 200 г', 2.4, 2],
    ['Шоколад сүтті жаңғақпен және мейізбен және печеньемен 200 г', 2.1, 1.8],
  ])('%j from %f fits at %f', (title, base, size) => expect(fitSmallTitle(title, base, 26.6, even)).toBe(size));
});

describe('label copies', () => {
  it.each([
    [2.4, true, 2],
    [2.5, true, 3],
    [0.3, true, 1],
    [0, true, 1],
    [1200, true, 500],
    [7, false, 1],
    [Number.NaN, true, 1],
  ])('qty %f perQty %s → %i', (qty, perQty, n) => expect(labelCopies(qty, perQty)).toBe(n));

  it("takes the tier price, the item's first real code, else the line's own, and the shop as caption", () => {
    const items: Record<string, CatalogItem> = {
      a: { _id: 'a', name: 'Нан', unit: 'шт', sellPrice: [], barcodes: ['  ', '4870001000011', '2'] },
      b: { _id: 'b', name: 'Ірімшік', unit: 'кг', sellPrice: [], barcodes: [] },
    };
    const lines = [
      { key: '1', itemId: 'a', name: 'Нан', qty: 2, unit: 'шт', barcode: '999' },
      { key: '2', itemId: 'b', name: 'Ірімшік', qty: 0.4, unit: 'кг', barcode: '2100001' },
      { key: '3', name: 'Пакет', qty: 1, unit: 'шт' },
    ];
    const out = labelsForLines(lines, { itemById: (id) => items[id], priceOf: (l) => (l.key === '3' ? 50 : 100), shopName: 'Дүкен' }, true);
    expect(out).toEqual([
      { title: 'Нан', unit: 'шт', price: 100, barcode: '4870001000011', caption: 'Дүкен' },
      { title: 'Нан', unit: 'шт', price: 100, barcode: '4870001000011', caption: 'Дүкен' },
      { title: 'Ірімшік', unit: 'кг', price: 100, barcode: '2100001', caption: 'Дүкен' },
      { title: 'Пакет', unit: 'шт', price: 50, caption: 'Дүкен' },
    ]);
  });
});

describe('label options storage', () => {
  const storage = (text: string | null) => ({ getItem: () => text, setItem: vi.fn() });
  it.each([
    ['nothing stored', null, defaultLabelPrefs],
    ['unreadable JSON', '{size:', defaultLabelPrefs],
    ['not an object', '[1,2]', defaultLabelPrefs],
    ['a partial object', '{"size":"40x30","showPrice":false}', { ...defaultLabelPrefs, size: '40x30', showPrice: false }],
  ])('%s', (_name, text, want) => expect(loadLabelPrefs(storage(text))).toEqual(want));

  it('writes the whole object and ignores a storage that refuses', () => {
    const s = storage(null);
    saveLabelPrefs(prefs({ perQty: false }), s);
    expect(s.setItem).toHaveBeenCalledWith(LABEL_PREFS_KEY, JSON.stringify(prefs({ perQty: false })));
    const full = {
      getItem: () => {
        throw new Error('closed');
      },
      setItem: () => {
        throw new Error('quota');
      },
    };
    expect(() => saveLabelPrefs(prefs(), full)).not.toThrow();
    expect(loadLabelPrefs(full)).toEqual(defaultLabelPrefs);
  });
});

describe('bar patterns', () => {
  const modules = (svg: string) => Number(/viewBox="0 0 (\d+)/.exec(svg)?.[1]) / 2;
  // EAN-13 is 95 modules; Code 128 is 11 per symbol plus the stop's final 2.
  it.each([
    ['4006381333931', 'EAN-13'],
    ['4006381333932', 'Code 128'],
    ['400638133393', 'Code 128'],
    ['ABC-12', 'Code 128'],
  ])('%s draws as %s', (code, kind) => {
    const svg = labelBarcodeSvg(code, 8);
    expect(svg).toContain('preserveAspectRatio="none"');
    expect(svg).toContain('height:8mm');
    expect(svg).not.toMatch(/<svg[^>]* (width|height)=/);
    const n = modules(svg);
    expect(kind === 'EAN-13' ? n === 95 : n !== 95 && (n - 2) % 11 === 0).toBe(true);
  });

  it('gives nothing for a code Code 128 cannot carry', () => expect(labelBarcodeSvg('Нан', 8)).toBe(''));
});

describe('the label page', () => {
  const label: PriceLabel = { title: 'Сыр', price: 1500, unit: 'кг', barcode: '4006381333931', caption: 'Дүкен' };
  const texts = (doc: Document, sel: string) => [...doc.querySelectorAll(sel)].map((e) => (e.textContent ?? '').replace(/\u00a0/g, ' '));

  it('has one section per label, sized by the page rule, in order', () => {
    const html = priceLabelsHtml([label, { ...label, title: 'Нан' }], prefs({ size: '40x30' }), plain, tools);
    expect(html).toMatch(/^<!DOCTYPE html>/);
    expect(html).toContain('<title>Labels</title>');
    expect(html).toContain('@page{size:40mm 30mm;margin:0}');
    const doc = page([label, { ...label, title: 'Нан' }], prefs({ size: '40x30' }));
    expect(texts(doc, '.title')).toEqual(['Сыр', 'Нан']);
  });

  it('prints an unknown size as 58 × 40', () =>
    expect(priceLabelsHtml([label], prefs({ size: '100x50' }), plain, tools)).toContain('@page{size:58mm 40mm;margin:0}'));

  it.each([
    ['кг', '1 500 ₸/кг'],
    ['шт', '1 500 ₸'],
    ['', '1 500 ₸'],
  ])('price for unit %j reads %j', (unit, text) => expect(texts(page([{ ...label, unit }]), '.price')).toEqual([text]));

  it('keeps a title with markup as text, and escapes every text', () => {
    const doc = page([{ title: '<b>Сүт</b> & "Ай"', price: 1, unit: '<i>', barcode: 'A"<', caption: '<script>' }]);
    expect(doc.querySelector('b, i, script')).toBeNull();
    expect(texts(doc, '.title')).toEqual(['<b>Сүт</b> & "Ай"']);
    expect(texts(doc, '.caption')).toEqual(['<script>']);
  });

  it.each([
    ['all on', prefs(), ['title', 'price', 'bars', 'caption']],
    ['no price', prefs({ showPrice: false }), ['title', 'bars push', 'caption']],
    ['no code', prefs({ showBarcode: false }), ['title', 'price', 'caption']],
    ['no caption', prefs({ showCaption: false }), ['title', 'price', 'bars']],
  ])('%s shows its parts', (_name, p, parts) => {
    expect([...page([label], p).querySelectorAll('section > *')].map((e) => e.className)).toEqual(parts);
  });

  it('pushes the bars down on a label without a price, and keeps a label whose code cannot be drawn', () => {
    const doc = page([{ title: 'Нан', unit: 'шт', barcode: 'Нан-1' }]);
    expect(doc.querySelector('.bars')?.className).toBe('bars push');
    expect(doc.querySelector('.bars svg')).toBeNull();
    expect(texts(doc, '.code')).toEqual(['Нан-1']);
  });

  it('never shows the code under the bars on a 30 × 20 label, and fits a long title on two lines', () => {
    const long = 'Шоколад сүтті жаңғақпен және мейізбен 90 г';
    const doc = page([label, { ...label, title: long }], prefs({ size: '30x20' }));
    expect(doc.querySelectorAll('.code')).toHaveLength(0);
    const [short, two] = [...doc.querySelectorAll('section')];
    expect(short.className).toBe('label small');
    expect(two.className).toBe('label small two');
    expect((two.querySelector('.title') as HTMLElement).getAttribute('style')).toBe('font-size:2.2mm');
    expect(two.querySelector('svg')?.getAttribute('style')).toContain('height:4.8mm');
    expect(short.querySelector('svg')?.getAttribute('style')).toContain('height:6mm');
  });

  it.each([
    ['branded with logo and slogan', branded, 1, 1],
    ['branded with slogan only', { ...branded, showLogo: false }, 0, 1],
    ['branded with logo only', { ...branded, slogan: '' }, 1, 0],
  ])('%s adds the brand block', (_name, b, logos, slogans) => {
    const doc = page([label], prefs(), b);
    expect(doc.querySelector('section')?.classList.contains('branded')).toBe(true);
    expect(doc.querySelectorAll('.brand img.logo')).toHaveLength(logos);
    expect(doc.querySelectorAll('.brand .slogan')).toHaveLength(slogans);
  });

  it.each([
    ['labels off', { ...branded, labels: false }],
    ['nothing to show', { ...branded, showLogo: false, slogan: '  ' }],
  ])('no brand block with %s', (_name, b) => expect(page([label], prefs(), b).querySelector('.brand')).toBeNull());
});

describe('printing from a hidden frame', () => {
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  function env() {
    return { document, setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms), clearTimeout: (h: unknown) => clearTimeout(h as number) };
  }

  it('prints after the pause and removes the frame only once printing is over', async () => {
    vi.useFakeTimers();
    const printed = vi.fn();
    const done = printHtmlInFrame('<p>x</p>', env());
    const frame = document.querySelector('iframe')!;
    expect(frame.getAttribute('aria-hidden')).toBe('true');
    expect(frame.style.visibility).toBe('hidden');
    frame.contentWindow!.print = printed;
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS - 1);
    expect(printed).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(printed).toHaveBeenCalledOnce();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(document.querySelector('iframe')).toBe(frame);
    frame.contentWindow!.dispatchEvent(new Event('afterprint'));
    await done;
    expect(document.querySelector('iframe')).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });

  it('removes the frame after the long fallback when no afterprint comes', async () => {
    vi.useFakeTimers();
    const done = printHtmlInFrame('<p>x</p>', env());
    document.querySelector('iframe')!.contentWindow!.print = () => {};
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS + FRAME_FALLBACK_MS - 1);
    expect(document.querySelector('iframe')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    await done;
    expect(document.querySelector('iframe')).toBeNull();
  });

  it('does not wait for the fallback when printing ends inside the print call', async () => {
    vi.useFakeTimers();
    const done = printHtmlInFrame('<p>x</p>', env());
    const win = document.querySelector('iframe')!.contentWindow!;
    win.print = () => win.dispatchEvent(new Event('afterprint'));
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    await done;
    expect(document.querySelector('iframe')).toBeNull();
    expect(vi.getTimerCount()).toBe(0);
  });
});

describe('printing through the desktop shell', () => {
  afterEach(() => {
    vi.useRealTimers();
    document.body.innerHTML = '';
  });

  /** A shell that records its listener; `report` answers as the shell would. */
  function shell() {
    let handler: ((r: ShellPrintFinished) => void) | null = null;
    const stopped = vi.fn(async () => undefined);
    const env = {
      document,
      setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
      clearTimeout: (h: unknown) => clearTimeout(h as number),
      onPrintFinished: async (h: (r: ShellPrintFinished) => void) => {
        handler = h;
        return stopped;
      },
    };
    return { env, stopped, report: (r: ShellPrintFinished) => handler?.(r) };
  }

  it.each([
    ['printed', { outcome: 'printed' }, { outcome: 'printed' }],
    ['cancelled', { outcome: 'cancelled' }, { outcome: 'cancelled' }],
    ['failed', { outcome: 'failed', error: 'no such printer' }, { outcome: 'failed', error: 'no such printer' }],
    ['failed without a reason', { outcome: 'failed' }, { outcome: 'failed', error: '' }],
  ])('marks the frame for the shell and keeps it until its job is %s', async (_name, sent, expected) => {
    vi.useFakeTimers();
    const { env, stopped, report } = shell();
    const done = printHtmlInFrame('<p>x</p>', env);
    const frame = document.querySelector('iframe')!;
    const printed = vi.fn();
    frame.contentWindow!.print = printed;
    // The page's own afterprint says nothing here: the engine sends it as print() returns.
    frame.contentWindow!.addEventListener('afterprint', () => undefined);
    await vi.advanceTimersByTimeAsync(PRINT_DELAY_MS);
    expect(printed).toHaveBeenCalledOnce();
    const job = frame.getAttribute(PRINT_JOB_ATTRIBUTE)!;
    expect(job).toMatch(/^\d+$/);
    frame.contentWindow!.dispatchEvent(new Event('afterprint'));
    report({ ...sent, job: `${job}0` });
    await vi.advanceTimersByTimeAsync(FRAME_FALLBACK_MS);
    expect(document.querySelector('iframe')).toBe(frame);
    report({ ...sent, job });
    expect(await done).toEqual(expected);
    expect(document.querySelector('iframe')).toBeNull();
    expect(stopped).toHaveBeenCalledOnce();
  });

  it('gives each print its own job', async () => {
    const { env, report } = shell();
    const jobs: string[] = [];
    for (let i = 0; i < 2; i++) {
      const done = printHtmlInFrame('<p>x</p>', env);
      const frame = document.querySelector('iframe')!;
      frame.contentWindow!.print = () => jobs.push(frame.getAttribute(PRINT_JOB_ATTRIBUTE)!);
      await vi.waitFor(() => expect(jobs).toHaveLength(i + 1));
      report({ job: jobs[i], outcome: 'printed' });
      await done;
    }
    expect(jobs[0]).not.toBe(jobs[1]);
  });
});
