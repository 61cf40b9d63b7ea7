// Scale figures: turning a catalogue into label-scale records (the starter catalogue and a
// 200,000-item one made by the same generator, with PLUs and scale codes on the weighed goods),
// and the label bitmap: the step list and packing here, the canvas drawing and packing in the real
// window (median of 30 runs inside the page, without the DevTools round trip).
import { afterAll, bench, describe } from 'vitest';
import { buildScalePlus } from '../peripherals/scales/scalePlus';
import { packLabelBitmap } from '../peripherals/scales/labelBitmap';
import { LABEL_HEIGHT, LABEL_WIDTH, staticLayout, templateFrom, type Measure } from '../peripherals/scales/labelLayout';
import { openScalesWindow, type ScalesWindow } from '../tests/e2e/scalesWindow';
import { STARTER_COUNT } from '../tools/starterCatalog.mjs';
import { benchCatalogItems } from '../tools/benchCatalog';
import { figure } from './figures';

const starter = benchCatalogItems(STARTER_COUNT);
const large = benchCatalogItems(200_000);
const config = { priceDecimals: 2 as const, barcodeType: 7 };
const measure: Measure = (text, size) => text.length * size * 0.6;
const picture = { width: LABEL_WIDTH, height: LABEL_HEIGHT, data: new Uint8ClampedArray(LABEL_WIDTH * LABEL_HEIGHT * 4).fill(255) };
for (let i = 0; i < picture.data.length; i += 12) picture.data[i] = picture.data[i + 1] = picture.data[i + 2] = 0;

describe('buildScalePlus', () => {
  const records = (items: typeof starter) => buildScalePlus(items, [], '20-29', config).plus.length;
  console.log(`records: starter ${records(starter)} of ${starter.length} items; large ${records(large)} of ${large.length}`);
  bench(`starter catalogue (${STARTER_COUNT} items)`, () => {
    buildScalePlus(starter, [], '20-29', config);
  });
  bench('200,000 items', () => {
    buildScalePlus(large, [], '20-29', config);
  });
});

describe('label bitmap', () => {
  let win: ScalesWindow | undefined;
  afterAll(async () => {
    await win?.app.close();
  });

  bench('step list of a band label', () => {
    staticLayout({ ...templateFrom(null, 'Береке'), design: 'band', subtitle: 'Абай 10' }, { logo: null }, measure);
  });
  bench('pack 448 × 320 dots into 17,920 bytes', () => {
    packLabelBitmap(picture);
  });
  bench(
    'draw on a canvas and pack, in the window',
    async () => {
      win ??= await openScalesWindow();
      for (const design of ['classic', 'band', 'simple'] as const) {
        const times = (await win.call('labelBitmapTimes', 30, design)).sort((a, b) => a - b);
        console.log(`label draw + pack in the window, ${design}: median ${times[15].toFixed(2)} ms, worst ${times[29].toFixed(2)} ms`);
        figure({
          group: 'scales',
          name: `label draw + pack in the window, ${design}, median`,
          value: times[15],
          unit: 'ms',
          note: `worst ${times[29].toFixed(2)} ms`,
        });
      }
    },
    { iterations: 1, warmupIterations: 0 },
  );
});
