import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import { createFakeShell } from './fakeShell';

interface Step {
  cmd: string;
  args: Record<string, unknown>;
  result?: unknown;
  error?: string;
}
const file = fileURLToPath(new URL('../../../native/shell/testdata/sql_bridge_cases.json', import.meta.url));
const { cases } = JSON.parse(readFileSync(file, 'utf8')) as { cases: { name: string; steps: Step[] }[] };

describe('fake shell SQL bridge passes the shared bridge cases', () => {
  it.each(cases.map((c) => [c.name, c.steps] as const))('%s', async (_name, steps) => {
    const shell = createFakeShell();
    try {
      for (const step of steps) {
        const call = shell.invoke(`plugin:sql|${step.cmd}`, step.args);
        if (step.error !== undefined) {
          const err = await call.then(
            () => undefined,
            (e: Error) => e,
          );
          expect(err, 'expected an error').toBeInstanceOf(Error);
          expect(err!.message).toContain(step.error);
        } else {
          expect(await call).toEqual(step.result);
        }
      }
    } finally {
      shell.dispose();
    }
  });
});
