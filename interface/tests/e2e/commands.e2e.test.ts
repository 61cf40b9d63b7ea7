// The page's table of native commands against the real shell's dispatcher: a name on one side
// only is a call that fails at run time, or a command nothing in the page can type.
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { COMMAND_NAMES } from '../../foundation/platform/commands';
import { invokeIn, launchApp, type App } from './harness';

describe('the command table', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp({ env: { ZOZIZ_LIST_COMMANDS: '1' } });
  });
  afterAll(() => app?.close());

  it('names exactly the commands the shell answers', async () => {
    const answer = await invokeIn(app, 'zoziz_command_names', {});
    expect(answer.ok).toBe(true);
    const shell = (answer as { value: string[] }).value;
    expect([...shell].sort()).toEqual([...COMMAND_NAMES].sort());
  });
});

describe('a shell started without the listing switch', () => {
  let app: App;
  beforeAll(async () => {
    app = await launchApp();
  });
  afterAll(() => app?.close());

  it('does not answer the listing', async () => {
    expect(await invokeIn(app, 'zoziz_command_names', {})).toEqual({ ok: false, error: 'Command zoziz_command_names not found' });
  });
});
