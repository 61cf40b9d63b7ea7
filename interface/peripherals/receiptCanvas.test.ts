import { describe, expect, it } from 'vitest';
import { DEFAULT_BRANDING } from './printHeader';
import type { CanvasOp } from './receiptCanvas';
import { lineAdvance, ReceiptCanvas, receiptFont, wrapText } from './receiptCanvas';

/** Every code point is 10 dots wide, whatever the font. */
const tenEach = (s: string) => [...s].length * 10;
const measure = (_font: string, s: string) => tenEach(s);

const texts = (ops: CanvasOp[]) => ops.flatMap((op) => (op.kind === 'text' ? [`${op.y}:${op.align}:${op.text}`] : []));

describe('line wrapping', () => {
  it.each([
    ['no words', '  \n\t ', 100, []],
    ['fits on one line', 'Нан ақ', 100, ['Нан ақ']],
    ['runs of whitespace become one space', 'Нан \t  ақ', 100, ['Нан ақ']],
    ['wraps at spaces', 'Сүт 3,2% майлы 1 литр', 100, ['Сүт 3,2%', 'майлы 1', 'литр']],
    ['a word as wide as the line fits', 'abcdefghij', 100, ['abcdefghij']],
    ['a word too long breaks between characters', 'abcdefghijklmno', 100, ['abcdefghij', 'klmno']],
    ['the next word continues on the broken word’s last line', 'abcdefghijklm no pq', 100, ['abcdefghij', 'klm no pq']],
    ['a long word after a short one starts its own line', 'ab cdefghijklmno', 100, ['ab', 'cdefghijkl', 'mno']],
    ['characters are code points: an emoji is not split', '😀😀😀', 20, ['😀😀', '😀']],
    ['a line narrower than one character still takes it', 'abc', 5, ['a', 'b', 'c']],
  ])('%s', (_name, text, max, lines) => {
    expect(wrapText(text, max, tenEach)).toEqual(lines);
  });
});

describe('drawing operations', () => {
  it('text is placed by its alignment and advances round(size × 1.3) a line', () => {
    const c = new ReceiptCanvas(576, measure);
    c.text('left').text('centre', { align: 'center', size: 26 }).text('right', { align: 'right', bold: true, size: 40 });
    expect(c.ops.map((op) => op.kind === 'text' && [op.x, op.y, op.font])).toEqual([
      [0, 0, receiptFont(24, false)],
      [288, 31, receiptFont(26, false)],
      [576, 65, receiptFont(40, true)],
    ]);
    expect(c.y).toBe(31 + 34 + 52);
    expect(receiptFont(26, true)).toBe('700 26px Arial, "Segoe UI", "Helvetica Neue", sans-serif, "DejaVu Sans"');
  });

  it.each([
    [18, 23],
    [20, 26],
    [22, 29],
    [24, 31],
    [26, 34],
    [28, 36],
    [30, 39],
    [32, 42],
    [36, 47],
    [40, 52],
  ])('size %i advances %i dots', (size, advance) => {
    expect(lineAdvance(size)).toBe(advance);
  });

  it('a pair wraps its left text beside the right one and puts the right text on the last left line', () => {
    // 200 wide, right text 50: the left text wraps at 200 − 50 − 12 = 138 dots (13 characters).
    const c = new ReceiptCanvas(200, measure);
    c.pair('aaaa bbbb cccc dddd', '1 250', { size: 20 });
    expect(texts(c.ops)).toEqual(['0:left:aaaa bbbb', '26:left:cccc dddd', '26:right:1 250']);
    expect(c.y).toBe(52);
  });

  it('a pair without left words draws nothing, not even the right text', () => {
    const c = new ReceiptCanvas(200, measure);
    c.pair('   ', '100');
    expect(c.ops).toEqual([]);
    expect(c.y).toBe(0);
  });

  it('separators, gaps and QR codes advance the cursor by fixed amounts', () => {
    const c = new ReceiptCanvas(576, measure);
    c.sep().gap(8).qr('https://o.kz/checkview/1', 260).sep(false);
    expect(c.ops).toEqual([
      { kind: 'line', y: 6, dashed: true },
      { kind: 'qr', x: 158, y: 24, size: 260, link: 'https://o.kz/checkview/1' },
      { kind: 'line', y: 296, dashed: false },
    ]);
    expect(c.y).toBe(306);
    expect(c.height).toBe(310);
  });

  it('the height is ceil(y + 4)', () => {
    const c = new ReceiptCanvas(384, measure);
    expect(c.height).toBe(4);
    c.gap(10.2);
    expect(c.height).toBe(15);
  });
});

describe('brand block', () => {
  it.each([
    [
      'the default on 80 mm: gap, logo and slogan at 24',
      576,
      DEFAULT_BRANDING,
      [{ kind: 'brand', y: 16 }],
      ['110:center:Orvanta - Түркістанда жасалған'],
      110 + 31,
    ],
    ['the default on 58 mm: the slogan at 20', 384, DEFAULT_BRANDING, [{ kind: 'brand', y: 16 }], ['110:center:Orvanta - Түркістанда жасалған'], 110 + 26],
    ['no logo, a slogan: gap and slogan only', 576, { ...DEFAULT_BRANDING, showLogo: false, slogan: 'Сәттілік' }, [], ['16:center:Сәттілік'], 16 + 31],
    ['a logo without slogan', 576, { ...DEFAULT_BRANDING, slogan: '' }, [{ kind: 'brand', y: 16 }], [], 110],
    ['receipts off: nothing', 576, { ...DEFAULT_BRANDING, receipts: false }, [], [], 0],
    ['no logo and no slogan: nothing', 576, { ...DEFAULT_BRANDING, showLogo: false, slogan: '' }, [], [], 0],
  ])('%s', (_name, width, branding, brandOps, slogan, y) => {
    const c = new ReceiptCanvas(width, (_f, s) => s.length);
    c.brand(branding);
    expect(c.ops.filter((op) => op.kind === 'brand')).toEqual(brandOps);
    expect(texts(c.ops)).toEqual(slogan);
    const sloganOp = c.ops.find((op) => op.kind === 'text');
    if (sloganOp?.kind === 'text') expect(sloganOp.size).toBe(width === 384 ? 20 : 24);
    expect(c.y).toBe(y);
  });
});
