import { describe, expect, it } from 'vitest';
import { asciiLine, DETECT_GOLDEN, GREETING, hex, INIT_GOLDEN, TEST_FRAME_GOLDEN } from '../../tests/display/golden';
import { autoDetectPairs, detectFrame, displayFrameBytes, displayInitBytes, TEST_FRAME } from './displayFrame';
import { centreDisplayText, displayCharCode, displayLine, fitDisplayText, foldDisplayText, ledAmountText, normalizePortName } from './displayText';

describe('folding', () => {
  it.each([
    ['Қош келдіңіз!', 'cp866', false, 'Кош келдiнiз!'],
    ['Қош келдіңіз!', 'latin', false, 'Kosh keldiniz!'],
    ['Қош келдіңіз!', 'cp1251', true, 'КОШ КЕЛД\u0049Н\u0049З!'],
    ['Нан 150 ₸', 'cp866', false, 'Нан 150 тг'],
    ['Нан 150 ₸', 'latin', false, 'Nan 150 T'],
    ['«Сүт» — 2×3', 'cp866', false, '"Сут" - 2x3'],
    ['„a“ ”b” – c', 'cp866', false, '"a" "b" - c'],
    ['1\u00a0000\u202f1\u20092', 'cp866', false, '1 000 1 2'],
    ['ӘҒҚҢӨҰҮҺІ әғқңөұүһі', 'cp866', false, 'АГКНОУУХI агкноуухi'],
    ['Жук Щука Ъ ЁЛКА', 'latin', false, 'Zhuk Schuka  ELKA'],
    ['Жук объём', 'latin', true, 'ZHUK OBEM'],
    ['съешь', 'latin', false, 'sesh'],
    ['Цех Юла Ягода Чай Шар Эхо Йод Ыы', 'latin', false, 'Tseh Yula Yagoda Chay Shar Eho Yod Yy'],
    ['₸ a', 'koi8', false, 'тг a'],
  ])('%s with %s (upper %s) is %s', (text, charset, upper, want) => {
    expect(foldDisplayText(text, charset, upper)).toBe(want);
  });
});

describe('code pages', () => {
  it.each([
    ['A', 'cp866', 0x41],
    ['\u007f', 'latin', 0x7f],
    ['А', 'cp866', 0x80],
    ['Я', 'cp866', 0x9f],
    ['а', 'cp866', 0xa0],
    ['п', 'cp866', 0xaf],
    ['р', 'cp866', 0xe0],
    ['я', 'cp866', 0xef],
    ['Ё', 'cp866', 0xf0],
    ['ё', 'cp866', 0xf1],
    ['А', 'cp1251', 0xc0],
    ['я', 'cp1251', 0xff],
    ['Ё', 'cp1251', 0xa8],
    ['ё', 'cp1251', 0xb8],
    ['Ѐ', 'cp866', 0x3f],
    ['ѐ', 'cp1251', 0x3f],
    ['А', 'latin', 0x3f],
    ['А', 'koi8', 0x3f],
    ['é', 'cp1251', 0x3f],
    ['😀', 'cp866', 0x3f],
  ])('%s in %s is %i', (ch, charset, code) => {
    expect(displayCharCode(ch, charset)).toBe(code);
  });

  it('a character outside the basic plane is one "?" and one column', () => {
    const bytes = displayFrameBytes({ protocol: 'plain', charset: 'cp866', width: 4 }, { l1: 'a😀b', l2: '', amount: 0, lamp: 'off' });
    expect(hex(bytes)).toBe('0c 61 3f 62 20 20 20 20 20');
  });
});

describe('fitting, lines and centring', () => {
  it.each([
    ['abc', 5, 'abc  '],
    ['abcdef', 5, 'abcde'],
    ['abcde', 5, 'abcde'],
    ['', 3, '   '],
    ['😀😀😀', 2, '😀😀'],
  ])('fit %s to %i', (text, width, want) => expect(fitDisplayText(text, width)).toBe(want));

  it.each([
    ['Нан', '150', 20, 'Нан              150'],
    ['Өте ұзын тауардың аты бар', '1 500', 20, 'Өте ұзын тауар 1 500'],
    ['', '12 345,67', 20, '           12 345,67'],
    ['Нан', '1234567890123456789', 20, '1234567890123456789'],
    ['Нан', '123456789012345678', 20, 'Н 123456789012345678'],
    ['Сүт', '2x350', 16, 'Сүт        2x350'],
    ['Күріш ақ дән, 1 кг пакет', 'Барлығы 12 500,00', 40, 'Күріш ақ дән, 1 кг пак Барлығы 12 500,00'],
    ['Нан', '2', 40, `Нан${' '.repeat(36)}2`],
  ])('displayLine(%s, %s, %i)', (left, right, width, want) => {
    const line = displayLine(left, right, width);
    expect(line).toBe(want);
    if (Array.from(right).length < width - 1) expect(Array.from(line)).toHaveLength(width);
  });

  it('fills the line with the right text alone when it takes 19 or more of 20 characters', () => {
    expect(displayLine('Нан', '12345678901234567890123', 20)).toBe('12345678901234567890123');
  });

  it.each([
    ['Рахмет!', 20, '      Рахмет!'],
    ['Спасибо за покупку!', 20, 'Спасибо за покупку!'],
    ['Дүкен', 16, '     Дүкен'],
    ['Очень длинное название магазина', 20, 'Очень длинное название магазина'],
    ['', 40, ' '.repeat(20)],
  ])('centres %s on %i', (text, width, want) => expect(centreDisplayText(text, width)).toBe(want));

  it('a shop name longer than the display is cut, never shifted', () => {
    const bytes = displayFrameBytes(
      { protocol: 'plain', charset: 'latin', width: 16 },
      {
        l1: centreDisplayText('A very long shop name here', 16),
        l2: '',
        amount: 0,
        lamp: 'off',
      },
    );
    expect(Buffer.from(bytes.slice(1, 17)).toString('latin1')).toBe('A very long shop');
  });
});

describe('LED amounts', () => {
  it.each([
    [0, '0'],
    [1500, '1500'],
    [-1500, '1500'],
    [12.5, '12.50'],
    [98765.43, '98765.43'],
    [999999.99, '999999.99'],
    [1234567.5, '1234568'],
    [7654321.891, '7654322'],
    [99999999, '99999999'],
    [99999999.5, '99999999'],
    [987654321, '99999999'],
    [1e21, '99999999'],
    [0.001, '0.00'],
    [Number.NaN, '0'],
    [Number.POSITIVE_INFINITY, '0'],
    [undefined, '0'],
  ])('%s shows %s', (amount, want) => expect(ledAmountText(amount as number)).toBe(want));
});

describe('port names', () => {
  it.each([
    ['  kom 3 ', 'COM3'],
    ['com05', 'COM05'],
    ['COM12', 'COM12'],
    ['сом4', 'COM4'],
    ['КОМ 7', 'COM7'],
    ['Kom\t2', 'COM2'],
    ['/dev/ttyUSB0', '/dev/ttyUSB0'],
    [' /dev/ttyACM1 ', '/dev/ttyACM1'],
    ['com', 'com'],
    ['com3a', 'com3a'],
    ['lpt1', 'lpt1'],
  ])('%j becomes %j', (text, want) => expect(normalizePortName(text)).toBe(want));
});

describe('frame bytes', () => {
  it.each(TEST_FRAME_GOLDEN)('the test frame in $protocol with $charset', ({ protocol, charset, hex: want }) => {
    expect(hex(displayFrameBytes({ protocol, charset }, TEST_FRAME))).toBe(want);
  });

  it.each(Object.entries(INIT_GOLDEN))('initialisation of %s', (protocol, want) => {
    expect(hex(displayInitBytes(protocol))).toBe(want);
  });

  it('detection tries 16 pairs in the panel order, each with its own frame', () => {
    expect(autoDetectPairs.map((p) => `${p.protocol} ${p.charset}`)).toEqual(DETECT_GOLDEN.map((g) => `${g.protocol} ${g.charset}`));
    for (const g of DETECT_GOLDEN) {
      expect(hex(displayFrameBytes({ protocol: g.protocol, charset: g.charset, width: 20 }, detectFrame(g.n))), `pair ${g.n}`).toBe(g.hex);
    }
  });

  it.each([
    [16, '04 01 50 41 17'],
    [20, '04 01 50 45 17'],
    [40, '04 01 50 59 17'],
  ])('dsp800 places the second line after %i characters', (width, position) => {
    const bytes = hex(displayFrameBytes({ protocol: 'dsp800', charset: 'cp866', width }, { l1: 'a', l2: 'b', amount: 0, lamp: 'off' }));
    expect(bytes).toBe(`04 01 43 31 58 17 04 01 50 31 17 ${asciiLine('a', width)} ${position} ${asciiLine('b', width)}`);
  });

  it.each([
    [undefined, 20],
    [0, 20],
    [16, 16],
    [40, 40],
  ])('width %s gives lines of %i bytes', (width, n) => {
    const bytes = displayFrameBytes({ protocol: 'plain', charset: 'cp866', width }, { l1: '', l2: 'x'.repeat(50), amount: 0, lamp: 'off' });
    expect(bytes).toHaveLength(1 + 2 * n);
  });

  it('an unknown protocol gets the plain frame; an unknown charset no code page and "?" beyond ASCII', () => {
    const bytes = displayFrameBytes({ protocol: 'vt100', charset: 'koi8', width: 8 }, { l1: 'Нан ₸', l2: 'ok', amount: 1, lamp: 'price' });
    expect(hex(bytes)).toBe(`0c ${'3f 3f 3f 20 3f 3f 20 20'} ${asciiLine('ok', 8)}`);
  });

  it('upper case applies after transliteration; the LED frame ignores lines, charset and upper', () => {
    expect(hex(displayFrameBytes({ protocol: 'plain', charset: 'latin', width: 4, upper: true }, { l1: 'жук', l2: '', amount: 0, lamp: 'off' }))).toBe(
      `0c ${asciiLine('ZHUK', 4)} ${asciiLine('', 4)}`,
    );
    const led = { l1: 'Нан', l2: 'x', amount: -7654321.891, lamp: 'change' as const };
    expect(hex(displayFrameBytes({ protocol: 'led', charset: 'latin', upper: true }, led))).toBe('1b 73 34 1b 51 41 37 36 35 34 33 32 32 0d');
  });

  it.each([
    ['off', '30'],
    ['price', '31'],
    ['total', '32'],
    ['collect', '33'],
    ['change', '34'],
  ] as const)('LED lamp %s is %s', (lamp, code) => {
    expect(hex(displayFrameBytes({ protocol: 'led' }, { l1: '', l2: '', amount: 0, lamp })).slice(0, 8)).toBe(`1b 73 ${code}`);
  });

  it('the greeting is what the test frame shows on line 2', () => {
    expect(hex(displayFrameBytes({ protocol: 'plain', charset: 'cp1251' }, TEST_FRAME)).endsWith(GREETING.cp1251)).toBe(true);
  });
});
