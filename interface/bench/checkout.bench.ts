// The sale save path in the real window through the shell's SQL bridge: a confirmed payment to
// its receipt stored durably with its number and card balance, with the bridge calls and commits
// that takes.
import { loadavg } from 'node:os';
import { afterAll, bench, describe } from 'vitest';
import { launchApp, type App } from '../tests/e2e/harness';
import { buildScene } from '../tests/e2e/scene';
import type { CheckoutScene } from '../tests/e2e/checkoutScene';
import { figure, percentile } from './figures';

let app: App | undefined;

async function running(): Promise<App> {
  if (!app) {
    const [scene, launched] = await Promise.all([buildScene('checkoutScene.ts'), launchApp()]);
    await launched.page.evaluate(scene.js);
    await launched.page.waitForFunction(() => typeof (window as { __checkout?: unknown }).__checkout === 'object');
    app = launched;
  }
  return app;
}

type Runs = Awaited<ReturnType<CheckoutScene['timeSaves']>>;
const timeSaves = async (n: number): Promise<Runs> =>
  (await running()).page.evaluate((count) => (window as unknown as { __checkout: CheckoutScene }).__checkout.timeSaves(count), n);

function describeRun(label: string, ms: number[]): string {
  return `${label}: median ${percentile(ms, 0.5).toFixed(1)} ms, p95 ${percentile(ms, 0.95).toFixed(1)} ms over ${ms.length} sales`;
}

const group = 'sale save';

describe('checkout', () => {
  afterAll(async () => {
    await app?.close();
  });

  let taken = false;
  bench(
    'sale save: confirm to durable receipt, number and card',
    async () => {
      await timeSaves(1);
    },
    {
      iterations: 20,
      time: 0,
      warmupIterations: 3,
      setup: async () => {
        if (taken) return;
        taken = true;
        await timeSaves(5);
        const runs = await timeSaves(50);
        const durable = runs.map((r) => r.durable);
        const last = runs[runs.length - 1];
        console.log(`${describeRun('sale save, confirm to durable receipt', durable)}; load average ${loadavg()[0].toFixed(1)}`);
        console.log(
          describeRun(
            'sale save, whole confirmation to the screen ready for the next customer',
            runs.map((r) => r.whole),
          ),
        );
        console.log(`sale save: ${last.calls} bridge calls and ${last.commits} commits from the confirmation to the durable receipt: ${last.names.join(', ')}`);
        figure({ group, name: 'confirm → durable receipt, median', value: percentile(durable, 0.5), unit: 'ms', goal: 10 });
        figure({ group, name: 'confirm → durable receipt, p95', value: percentile(durable, 0.95), unit: 'ms', goal: 15 });
        figure({
          group,
          name: 'bridge calls per sale, to durable',
          value: last.calls,
          unit: 'calls',
          note: last.names.map((n) => n.replace(/ @[\d.]+$/, '')).join(', '),
        });
        figure({ group, name: 'commits per sale, to durable', value: last.commits, unit: 'commits', goal: 1 });
        figure({
          group,
          name: 'confirm → screen ready, median',
          value: percentile(
            runs.map((r) => r.whole),
            0.5,
          ),
          unit: 'ms',
        });
      },
    },
  );
});
