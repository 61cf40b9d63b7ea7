// The real window with the display scene mounted and a pseudo-terminal display beside it.
import { openPtyDisplay, type PtyDisplay } from '../display/pty';
import { launchApp, type App } from './harness';
import type { DisplayScene } from './displayScene';
import { buildScene, mountScene, projectFontConfig } from './scene';

export interface DisplayWindow {
  app: App;
  pty: PtyDisplay;
  call<K extends keyof DisplayScene>(name: K, ...args: Parameters<DisplayScene[K]>): Promise<Awaited<ReturnType<DisplayScene[K]>>>;
  close(): Promise<void>;
}

export async function openDisplayWindow(): Promise<DisplayWindow> {
  const [built, app, pty] = await Promise.all([buildScene('displayScene.tsx'), launchApp({ env: { FONTCONFIG_FILE: projectFontConfig() } }), openPtyDisplay()]);
  await mountScene(app.page, built);
  await app.page.waitForFunction(() => typeof (window as { __display?: unknown }).__display === 'object');
  return {
    app,
    pty,
    call: (name, ...args) =>
      app.page.evaluate(
        (n, a) => (window as unknown as { __display: Record<string, (...x: unknown[]) => unknown> }).__display[n](...a),
        name,
        args as unknown[],
      ) as never,
    async close() {
      await app.close();
      await pty.close();
    },
  };
}
