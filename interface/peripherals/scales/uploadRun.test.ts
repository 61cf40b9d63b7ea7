import { describe, expect, it } from 'vitest';
import { makeTranslator } from '../../foundation/i18n';
import type { CatalogItem } from '../../foundation/values/catalogItem';
import type { ScaleConfig } from './scaleConfig';
import type { ScaleHotkeyLayout } from './scalePlus';
import { runScaleUpload, type ScaleStatus, type UploadRunDeps } from './uploadRun';

const t = makeTranslator('ru');
const scale: ScaleConfig = { id: 's', name: 'Весы', host: '127.0.0.9', priceDecimals: 2, barcodeType: 7 };
const weighed = (id: string, plu: number): CatalogItem => ({
  _id: id,
  name: id,
  unit: 'кг',
  sellPrice: [{ tierCode: 'retail', value: 10 }],
  barcodes: [`20${String(plu).padStart(5, '0')}`],
  weightPlu: plu,
});
const items = [weighed('a', 1), weighed('b', 2)];
const saved = (itemIds: (string | null)[]): ScaleHotkeyLayout => ({ keyCount: itemIds.length, itemIds, saved: true });

interface Case {
  name: string;
  catalog?: Error | CatalogItem[];
  layout?: ScaleHotkeyLayout | null | Error;
  noHotkeyLoader?: boolean;
  upload?: Error;
  hotkeys?: Error;
  clear?: boolean;
  want: ScaleStatus;
  steps: string[];
  sent: string[];
}

const cases: Case[] = [
  {
    name: 'goods and hot keys',
    layout: saved(['a', null, 'b']),
    want: { state: 'ok', text: 'В весы загружено товаров: 2, быстрых клавиш: 2' },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…', 'Отправляем быстрые клавиши…'],
    sent: ['plus 1,2', 'keys 1,0,2'],
  },
  {
    name: 'a key whose item was not uploaded',
    layout: saved(['a', 'nowhere']),
    want: { state: 'ok', text: 'В весы загружено товаров: 2, быстрых клавиш: 1 · клавиш осталось пустыми — их товара нет в выгрузке: 1' },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…', 'Отправляем быстрые клавиши…'],
    sent: ['plus 1,2', 'keys 1,0'],
  },
  {
    name: 'no layout on the server',
    layout: null,
    want: { state: 'ok', text: 'В весы загружено товаров: 2' },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…'],
    sent: ['plus 1,2'],
  },
  {
    name: 'a layout never saved',
    layout: { keyCount: 112, itemIds: [], saved: false },
    want: { state: 'ok', text: 'В весы загружено товаров: 2' },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…'],
    sent: ['plus 1,2'],
  },
  {
    name: 'no hot-key loader',
    noHotkeyLoader: true,
    want: { state: 'ok', text: 'В весы загружено товаров: 2' },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…'],
    sent: ['plus 1,2'],
  },
  {
    name: 'the catalogue cannot be loaded',
    catalog: new Error('Нет связи'),
    want: { state: 'fail', text: 'Не удалось загрузить товары с базы — выгрузка в весы отменена: Нет связи' },
    steps: ['Загружаем товары с базы…'],
    sent: [],
  },
  {
    name: 'no weighed goods',
    catalog: [{ ...weighed('c', 3), barcodes: [] }],
    want: { state: 'fail', text: 'Нет весовых товаров: у товара должны быть PLU и весовой штрихкод' },
    steps: ['Загружаем товары с базы…'],
    sent: [],
  },
  {
    name: 'the goods upload fails',
    upload: new Error('timeout'),
    layout: saved(['a']),
    want: { state: 'fail', text: 'нет ответа. Проверьте IP, сеть и что весы включены' },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…'],
    sent: ['plus 1,2'],
  },
  {
    name: 'the goods upload fails after clearing',
    upload: new Error('timeout'),
    clear: true,
    want: {
      state: 'fail',
      text: 'Выгрузка прервалась, а товары в весах уже могли быть стёрты: нет ответа. Проверьте IP, сеть и что весы включены. Запустите выгрузку ещё раз',
    },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…'],
    sent: ['plus 1,2 clear'],
  },
  {
    name: 'the hot-key loader failed',
    layout: new Error('HTTP 500'),
    want: { state: 'fail', text: 'Товары загружены (2), а быстрые клавиши — нет: HTTP 500' },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…'],
    sent: ['plus 1,2'],
  },
  {
    name: 'the hot keys are refused as they stand',
    layout: { keyCount: 0, itemIds: [], saved: true },
    hotkeys: new Error('bad-hotkeys'),
    want: { state: 'fail', text: 'Товары загружены (2), а быстрые клавиши — нет: bad-hotkeys' },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…', 'Отправляем быстрые клавиши…'],
    sent: ['plus 1,2', 'keys '],
  },
  {
    name: 'the scale stops answering at the hot keys',
    layout: saved(['b']),
    hotkeys: new Error('nak'),
    want: { state: 'fail', text: 'Товары загружены (2), а быстрые клавиши — нет: весы отказали в приёме' },
    steps: ['Загружаем товары с базы…', 'Отправляем в весы: 2 товаров…', 'Отправляем быстрые клавиши…'],
    sent: ['plus 1,2', 'keys 2'],
  },
];

describe('runScaleUpload', () => {
  it.each(cases)('$name', async (c) => {
    const steps: string[] = [];
    const sent: string[] = [];
    const deps: UploadRunDeps = {
      t,
      loadCatalog: async () => {
        if (c.catalog instanceof Error) throw c.catalog;
        return { items: c.catalog ?? items, tiers: [] };
      },
      loadHotkeys: c.noHotkeyLoader
        ? undefined
        : async () => {
            if (c.layout instanceof Error) throw c.layout;
            return c.layout ?? null;
          },
      device: {
        uploadScalePlus: async (host, plus, clear) => {
          expect(host).toBe(scale.host);
          sent.push(`plus ${plus.map((p) => p.lfCode).join()}${clear ? ' clear' : ''}`);
          if (c.upload) throw c.upload;
          return plus.length;
        },
        uploadScaleHotkeys: async (_host, keys) => {
          sent.push(`keys ${keys.join()}`);
          if (c.hotkeys) throw c.hotkeys;
          return keys.length;
        },
      },
      onStatus: (s) => {
        expect(s.state).toBe('busy');
        steps.push(s.text);
      },
    };
    expect(await runScaleUpload(scale, '20-29', c.clear ?? false, deps)).toEqual(c.want);
    expect(steps).toEqual(c.steps);
    expect(sent).toEqual(c.sent);
  });

  it('counts what the scale says it received', async () => {
    const status = await runScaleUpload(scale, null, false, {
      t,
      loadCatalog: async () => ({ items, tiers: [] }),
      device: { uploadScalePlus: async () => 1, uploadScaleHotkeys: async () => 0 },
      onStatus: () => undefined,
    });
    expect(status.text).toBe('В весы загружено товаров: 1');
  });
});
