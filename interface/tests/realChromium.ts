// The real engine for the interface's browser tests: its sources served by vite on loopback, and
// Debian's chromium, headless on a fresh profile, with the background traffic that would reach
// past this machine turned off.
import { join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';
import type { Browser } from 'puppeteer-core';
import { createServer } from 'vite';
import type { ViteDevServer } from 'vite';

export const CHROMIUM = process.env.CHROMIUM_PATH ?? '/usr/bin/chromium';
export const INTERFACE_ROOT = resolve(__dirname, '..');

/** The port a started server listens on. */
export function portOf(s: { address(): unknown } | null | undefined): number {
  const addr = s?.address() as { port?: number } | null;
  if (!addr?.port) throw new Error('no server address');
  return addr.port;
}

/** The interface's sources on 127.0.0.1; `origin` has no trailing slash. */
export async function serveSources(): Promise<{ server: ViteDevServer; origin: string }> {
  const server = await createServer({
    root: INTERFACE_ROOT,
    configFile: join(INTERFACE_ROOT, 'vite.config.ts'),
    logLevel: 'error',
    server: { host: '127.0.0.1', port: 0, strictPort: false, hmr: false },
  });
  await server.listen();
  return { server, origin: `http://127.0.0.1:${portOf(server.httpServer)}` };
}

/** Chromium on the given profile folder, with any further switches. */
export function launchChromium(profile: string, extraArgs: string[] = []): Promise<Browser> {
  return puppeteer.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      '--no-sandbox',
      '--disable-gpu',
      '--disable-background-networking',
      '--disable-component-update',
      '--no-first-run',
      ...extraArgs,
      `--user-data-dir=${profile}`,
    ],
  });
}
