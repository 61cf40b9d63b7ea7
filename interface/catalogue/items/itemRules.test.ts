import { describe, expect, it } from 'vitest';
import { ApiError } from '../../server/api/apiError';
import { allCodes, commitCodes, editCode, emptyBarcodeList, removeCode, resetCodes, typeCodes } from './barcodeList';
import type { BarcodeListState } from './barcodeList';
import { checkEditForm, checkNewItemForm, editChangeSet, itemDiff, sellOnlyDraft } from './itemForm';
import type { ItemFormValues } from './itemForm';
import {
  checkBarcodes,
  cleanDecimalText,
  isPlaceholderName,
  markupHint,
  normaliseUnit,
  parseNumberText,
  parsePluText,
  pluFieldText,
  scaleLabelCode,
  takenBarcode,
  takenCodeMessage,
} from './itemRules';
import type { EditorItem } from './itemSave';
import { switchWeightUnit } from './weightSwitch';

const same = (c: string) => c;

describe('units, names and number texts', () => {
  it.each([
    ['КГ.', 'кг'],
    ['  Литр ', 'л'],
    ['kg', 'кг'],
    ['упак', 'шт'],
    ['метр', 'м'],
    ['м', 'м'],
    ['пог. м', 'шт'],
    [undefined, 'шт'],
  ])('unit %j becomes %s', (unit, want) => expect(normaliseUnit(unit)).toBe(want));

  it.each([
    [' ТОВАР 15 ', true],
    ['Товар №3*', true],
    ['item-7x', true],
    ['ТОВАР х2', true],
    ['без назв.', true],
    ['Товарный чек', false],
    ['Товар молочный', false],
    ['Молоко', false],
  ])('%j is a placeholder: %s', (name, want) => expect(isPlaceholderName(name)).toBe(want));

  it.each([
    ['5 670,5', '', '5670.5'],
    [',5', '', '0.5'],
    ['0005', '', '5'],
    ['00.5', '', '0.5'],
    ['0', '', '0'],
    ['12.', '12', '12.'],
    ['1.2345', '1.234', '1.234'],
    ['1234567890123', '123456789012', '123456789012'],
    ['1.2.3', '1.2', '1.2'],
    ['12a', '12', '12'],
    ['', '5', ''],
  ])('decimal typing %j after %j gives %j', (text, previous, want) => expect(cleanDecimalText(text, previous)).toBe(want));

  it.each([
    [' 12,5 ', 12.5],
    ['', undefined],
    ['  ', undefined],
    ['abc', NaN],
    ['1e3', NaN],
    ['-3', -3],
  ])('number text %j is %s', (text, want) => expect(parseNumberText(text)).toBe(want));

  it.each([
    ['15', 15],
    [' 99999 ', 99999],
    ['', undefined],
    ['0', NaN],
    ['100000', NaN],
    ['1.5', NaN],
    ['12a', NaN],
  ])('PLU text %j is %s', (text, want) => expect(parsePluText(text)).toBe(want));

  it('the PLU field keeps five digits and drops the rest', () => {
    expect(pluFieldText('1a2-34567')).toBe('12345');
  });
});

describe('barcode limits and refusals', () => {
  const short = Array.from({ length: 31 }, (_, i) => `460${i}`);
  const long = '9'.repeat(45);
  it.each([
    ['30 short codes', short.slice(0, 30), undefined],
    ['31 short codes', short, { key: 'itemTooManyBarcodes', params: { max: 30 } }],
    ['a 45-character code among 31', [...short, long], { key: 'itemBarcodeTooLong', params: { code: `${'9'.repeat(40)}…`, max: 32 } }],
    ['a 33-character code', ['1'.repeat(33)], { key: 'itemBarcodeTooLong', params: { code: '1'.repeat(33), max: 32 } }],
    ['a 32-character code', ['1'.repeat(32)], undefined],
  ])('%s', (_, codes, want) => expect(checkBarcodes(codes)).toEqual(want));

  it.each([
    ['PLU taken', new ApiError('taken', 409, 'PLU_TAKEN', { value: 15, item: 'Сыр' }), { key: 'itemPluTaken', params: { value: '15', name: 'Сыр' } }],
    [
      'weight code taken',
      new ApiError('taken', 409, 'WEIGHT_CODE_TAKEN', { value: '2000015' }),
      { key: 'itemWeightCodeTaken', params: { value: '2000015', name: '' } },
    ],
    ['another 409', new ApiError('taken', 409, 'BARCODE_TAKEN', { item: 'Сыр' }), undefined],
    ['PLU code with another status', new ApiError('x', 400, 'PLU_TAKEN'), undefined],
    ['not an ApiError', new Error('x'), undefined],
  ])('%s', (_, error, want) => expect(takenCodeMessage(error)).toEqual(want));

  it('names the first code another item has', () => {
    const taken = (c: string) => ({ '222': 'Сыр', '333': 'Хлеб' })[c];
    expect(takenBarcode(['111', '333', '222'], taken)).toEqual({ code: '333', name: 'Хлеб' });
    expect(takenBarcode(['111'], taken)).toBeUndefined();
    expect(takenBarcode(['333'], undefined)).toBeUndefined();
  });
});

describe('scale labels and markup', () => {
  const prefixes = new Set(['21', '22']);
  it.each([
    ['a label of this shop', '2100015012345', '2100015'],
    ['a wrong check digit', '2100015012342', undefined],
    ['another prefix', '2500015012343', undefined],
    ['12 digits', '210001501234', undefined],
    ['letters', '21000150123a1', undefined],
  ])('%s', (_, code, want) => expect(scaleLabelCode(code, prefixes)).toBe(want));

  it.each([
    ['100', '125', { key: 'itemMarkup', params: { p: '25' }, error: false }],
    ['300', '400', { key: 'itemMarkup', params: { p: '33,3' }, error: false }],
    ['100', '99', { key: 'itemBelowCost', error: true }],
    ['100', '100', { key: 'itemMarkup', params: { p: '0' }, error: false }],
    ['', '100', undefined],
    ['0', '100', undefined],
    ['100', 'x', undefined],
  ])('cost %j and price %j', (cost, price, want) => expect(markupHint(cost, price)).toEqual(want));
});

describe('the barcode list', () => {
  const three: BarcodeListState = resetCodes(['111', '222', '333']);
  it('commits the complete codes of typed text and keeps the last piece as the draft', () => {
    const s = typeCodes(emptyBarcodeList, '4601, 4602; 4603 48', same);
    expect([s.codes, s.draft]).toEqual([['4601', '4602', '4603'], '48']);
    expect(typeCodes(s, '4601 ', same).codes).toEqual(['4601', '4602', '4603']);
    expect(typeCodes(emptyBarcodeList, '4601', same)).toEqual({ codes: [], draft: '4601' });
  });

  it('puts an edited code back where it stood, and moves the place when a code before it goes', () => {
    const editing = editCode(three, '222', same);
    expect(editing).toEqual({ codes: ['111', '333'], draft: '222', at: 1 });
    expect(commitCodes(editing, same)).toEqual({ codes: ['111', '222', '333'], draft: '' });
    expect(commitCodes({ ...editing, draft: '229' }, same).codes).toEqual(['111', '229', '333']);
    const removed = removeCode(editing, '111');
    expect(removed.at).toBe(0);
    expect(commitCodes(removed, same).codes).toEqual(['222', '333']);
  });

  it('counts the draft in the full list once, and repairs codes typed under another layout', () => {
    expect(allCodes({ codes: ['111'], draft: '111 222' }, same)).toEqual(['111', '222']);
    const repair = (c: string) => c.replace(/ә/g, '1');
    expect(allCodes({ codes: [], draft: 'әәә' }, repair)).toEqual(['111']);
  });
});

describe('the weight switch', () => {
  function context(codes: string[], plu = '', weighed = () => true, answer = Promise.resolve({ barcode: '2000042', plu: 42 })) {
    const state = { codes, plu, asked: 0 };
    const ctx = {
      codes: () => state.codes,
      updateCodes: (f: (c: readonly string[]) => readonly string[]) => void (state.codes = [...f(state.codes)]),
      setPlu: (f: (t: string) => string) => void (state.plu = f(state.plu)),
      weightCode: () => {
        state.asked++;
        return answer;
      },
      stillWeighed: weighed,
    };
    return { state, ctx };
  }

  it.each([
    ['шт to кг asks once and puts the code first', 'шт', 'кг', ['4601'], '', true, { codes: ['2000042', '4601'], plu: '42', asked: 1 }],
    ['a typed PLU stays', 'шт', 'кг', ['4601'], '7', true, { codes: ['2000042', '4601'], plu: '7', asked: 1 }],
    ['an item with a weight code asks nothing', 'шт', 'кг', ['2000001'], '', true, { codes: ['2000001'], plu: '', asked: 0 }],
    ['an answer after the unit changed is dropped', 'шт', 'кг', ['4601'], '', false, { codes: ['4601'], plu: '', asked: 1 }],
    ['кг to л drops weight codes and the PLU', 'кг', 'л', ['2000001', '4601'], '12', true, { codes: ['4601'], plu: '', asked: 0 }],
    ['шт to л changes nothing', 'шт', 'л', ['2000001'], '12', true, { codes: ['2000001'], plu: '12', asked: 0 }],
  ])('%s', async (_, from, to, codes, plu, weighed, want) => {
    const { state, ctx } = context(codes, plu, () => weighed);
    await switchWeightUnit(from, to, ctx);
    expect(state).toEqual(want);
  });

  it('a failed request rejects for the dialog to show', async () => {
    const { ctx } = context(['4601'], '', () => true, Promise.reject(new Error('нет кода')));
    await expect(switchWeightUnit('шт', 'кг', ctx)).rejects.toThrow('нет кода');
  });
});

const tiers = [
  { code: 'retail', name: 'Бөлшек', isDefault: true },
  { code: 'opt', name: 'Көтерме' },
];
const form = (over: Partial<ItemFormValues> = {}): ItemFormValues => ({
  name: 'Сыр',
  codes: ['4601'],
  unit: 'шт',
  pluText: '',
  minStockText: '',
  prices: { retail: '1200' },
  costText: '',
  ...over,
});

describe('the edit form', () => {
  it.each([
    ['a blank name', { name: '   ' }, 'needName', 'name'],
    ['a 129-character name', { name: 'а'.repeat(129) }, 'itemNameTooLong', 'name'],
    ['31 barcodes', { codes: Array.from({ length: 31 }, (_, i) => `${i}`) }, 'itemTooManyBarcodes', 'barcodes'],
    ['PLU 0 on a weighed item', { unit: 'кг', pluText: '0' }, 'itemBadPlu', 'plu'],
    ['a loaded PLU 100000 on a weighed item', { unit: 'кг', pluText: '100000' }, 'itemBadPlu', 'plu'],
    ['a negative minimum stock', { minStockText: '-1' }, 'itemEditBadNumber', 'minStock'],
    ['a price above the highest', { prices: { retail: '1200', opt: '10000000,01' } }, 'itemEditBadPrice', 'price'],
    ['no price at all', { prices: { retail: '', opt: '' } }, 'needPrice', 'price'],
    ['a cost that is not a number', { costText: 'abc' }, 'itemBadCost', 'cost'],
  ])('refuses %s', (_, over, key, field) => {
    const r = checkEditForm(form(over), tiers);
    expect(r.ok ? null : [r.message.key, r.field]).toEqual([key, field]);
  });

  it('names the tier of a bad price, accepts a price of 0 and ignores a PLU of other units', () => {
    const bad = checkEditForm(form({ prices: { retail: '5', opt: 'x' } }), tiers);
    expect(bad.ok ? null : bad.message.params).toEqual({ tier: 'Көтерме' });
    expect(checkEditForm(form({ prices: { retail: '0' } }), tiers).ok).toBe(true);
    expect(checkEditForm(form({ unit: 'шт', pluText: '0' }), tiers).ok).toBe(true);
  });

  const loaded: EditorItem = {
    _id: 'i1',
    name: 'Сыр',
    barcodes: ['4601', '4602'],
    unit: 'кг',
    weightPlu: 15,
    minStock: 2,
    sellPrice: [
      { tierCode: 'retail', value: 1200 },
      { tierCode: 'opt', value: 1000 },
    ],
    purchasePrice: 450,
  };
  const valuesOf = (item: EditorItem): ItemFormValues => ({
    name: item.name,
    codes: [...item.barcodes],
    unit: item.unit,
    pluText: item.weightPlu ? String(item.weightPlu) : '',
    minStockText: item.minStock == null ? '' : String(item.minStock),
    prices: Object.fromEntries(item.sellPrice.map((p) => [p.tierCode, String(p.value)])),
    costText: item.purchasePrice ? String(item.purchasePrice) : '',
  });
  const change = (over: Partial<ItemFormValues>, item: EditorItem = loaded, withMinStock = true) => {
    const r = checkEditForm({ ...valuesOf(item), ...over }, tiers);
    if (!r.ok) throw new Error(r.message.key);
    return editChangeSet(item, r.value, withMinStock);
  };

  it.each([
    ['no change', {}, loaded, { patch: {}, base: {} }],
    ['the barcodes reordered', { codes: ['4602', '4601'] }, loaded, { patch: { barcodes: ['4602', '4601'] }, base: { barcodes: ['4601', '4602'] } }],
    ['the name trimmed to the same', { name: ' Сыр ' }, loaded, { patch: {}, base: {} }],
    ['an emptied PLU', { pluText: '' }, loaded, { patch: { weightPlu: null }, base: { weightPlu: 15 } }],
    ['a cost of 500 over 450', { costText: '500' }, loaded, { patch: { purchasePrice: 500 }, base: { purchasePrice: 450 } }],
    [
      'a cost of 500 on a partial item',
      { costText: '500' },
      { ...loaded, partial: true, purchasePrice: undefined },
      { patch: { purchasePrice: 500 }, base: {} },
    ],
    ['a cost of 0', { costText: '0' }, loaded, { patch: {}, base: {} }],
    ['a cleared cost', { costText: '' }, loaded, { patch: {}, base: {} }],
    ['a minimum stock on a partial item', { minStockText: '5' }, { ...loaded, partial: true }, { patch: {}, base: {} }],
    ['a cleared minimum stock', { minStockText: '' }, loaded, { patch: { minStock: null }, base: { minStock: 2 } }],
  ])('%s', (_, over, item, want) => expect(change(over, item)).toEqual(want));

  it('sends no prices when only their order differs, and the new list in tier order when one changed', () => {
    const reordered = { ...loaded, sellPrice: [...loaded.sellPrice].reverse() };
    expect(change({}, reordered).patch).toEqual({});
    expect(change({ prices: { opt: '900', retail: '1200' } }, reordered)).toEqual({
      patch: {
        sellPrice: [
          { tierCode: 'retail', value: 1200 },
          { tierCode: 'opt', value: 900 },
        ],
      },
      base: { sellPrice: reordered.sellPrice },
    });
  });

  it('leaves the minimum stock out when the field is not offered', () => {
    expect(change({ minStockText: '9' }, loaded, false).patch).toEqual({});
  });
});

describe('the new item form', () => {
  it.each([
    ['a blank name', { name: ' ' }, 'needName'],
    ['a default price of 0 with a second tier filled', { prices: { retail: '0', opt: '500' } }, 'needPrice'],
    ['no default price', { prices: { opt: '500' } }, 'needPrice'],
    ['a bad second tier price', { prices: { retail: '100', opt: '-1' } }, 'itemEditBadPrice'],
    ['a bad cost', { costText: '10000001' }, 'itemBadCost'],
    ['a bad PLU on кг', { unit: 'кг', pluText: '100000' }, 'itemBadPlu'],
  ])('refuses %s', (_, over, key) => {
    const r = checkNewItemForm(form(over), tiers);
    expect(r.ok ? null : r.message.key).toBe(key);
  });

  it.each([
    ['a plain item, second tier empty', {}, { name: 'Сыр', barcodes: ['4601'], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 1200 }] }],
    ['a cost of 0 is left out', { costText: '0' }, { name: 'Сыр', barcodes: ['4601'], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 1200 }] }],
    [
      'a cost of 150 is sent',
      { costText: '150' },
      { name: 'Сыр', barcodes: ['4601'], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 1200 }], purchasePrice: 150 },
    ],
    ['a PLU only for кг', { unit: 'шт', pluText: '15' }, { name: 'Сыр', barcodes: ['4601'], unit: 'шт', sellPrice: [{ tierCode: 'retail', value: 1200 }] }],
    [
      'a PLU for кг',
      { unit: 'кг', pluText: '15', codes: [] },
      { name: 'Сыр', barcodes: [], unit: 'кг', sellPrice: [{ tierCode: 'retail', value: 1200 }], weightPlu: 15 },
    ],
    [
      'both tiers in tier order',
      { prices: { opt: '0', retail: '10' } },
      {
        name: 'Сыр',
        barcodes: ['4601'],
        unit: 'шт',
        sellPrice: [
          { tierCode: 'retail', value: 10 },
          { tierCode: 'opt', value: 0 },
        ],
      },
    ],
  ])('%s', (_, over, want) => {
    const r = checkNewItemForm(form(over), tiers);
    expect(r.ok ? r.value : r.message.key).toEqual(want);
  });

  it('sells only with what is there', () => {
    expect(sellOnlyDraft(form({ name: ' ', prices: {}, codes: [] }), tiers)).toEqual({ unit: 'шт' });
    expect(sellOnlyDraft(form(), tiers)).toEqual({ barcode: '4601', name: 'Сыр', price: 1200, unit: 'шт' });
  });
});

describe('the difference of a queued item', () => {
  it.each([
    ['a cost dropped is not a change', { name: 'A', purchasePrice: 450 }, { name: 'A' }, undefined],
    ['a cost of 0 is not a change', { purchasePrice: 450 }, { purchasePrice: 0 }, undefined],
    ['a renamed item', { name: 'A' }, { name: 'B' }, { patch: { name: 'B' }, base: { name: 'A' } }],
    ['a PLU added', { weightPlu: undefined }, { weightPlu: 7 }, { patch: { weightPlu: 7 }, base: { weightPlu: null } }],
    [
      'prices changed',
      { sellPrice: [{ tierCode: 'r', value: 1 }] },
      { sellPrice: [{ tierCode: 'r', value: 2 }] },
      { patch: { sellPrice: [{ tierCode: 'r', value: 2 }] }, base: { sellPrice: [{ tierCode: 'r', value: 1 }] } },
    ],
    ['nothing changed', { name: 'A', barcodes: ['1'] }, { name: 'A', barcodes: ['1'] }, undefined],
  ])('%s', (_, a, b, want) => expect(itemDiff(a, b)).toEqual(want));
});
