// Test-only scenes for the real window: a small entry (not the whole interface) built for the
// window's engine, mounted into the running page, with the fonts the register installs.
import { mkdtempSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join, resolve } from 'node:path';
import { build } from 'vite';
import type { Rollup } from 'vite';
import type { Page } from 'puppeteer-core';

/** The system's font configuration plus the project's rule, as ./run and ./test install it. */
export function projectFontConfig(): string {
  const dir = mkdtempSync(join(tmpdir(), 'zoziz-fonts-'));
  const file = join(dir, 'fonts.conf');
  writeFileSync(
    file,
    `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="no">/etc/fonts/fonts.conf</include>
  <include ignore_missing="no">${resolve(__dirname, '../../../scripts/fonts/60-zoziz-fonts.conf')}</include>
  <cachedir>${join(dir, 'cache')}</cachedir>
</fontconfig>
`,
  );
  return file;
}

export interface Scene {
  js: string;
  css: string;
}

/** One entry file as one script and one style sheet, built for the window's engine. */
export async function buildScene(entry: string): Promise<Scene> {
  const out = (await build({
    configFile: false,
    root: resolve(__dirname, '../..'),
    logLevel: 'error',
    oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
    build: {
      write: false,
      target: 'chrome102',
      cssCodeSplit: false,
      lib: { entry: resolve(__dirname, entry), formats: ['iife'], name: 'scene', fileName: () => 'scene.js' },
    },
  })) as Rollup.RollupOutput | Rollup.RollupOutput[];
  const files = (Array.isArray(out) ? out : [out]).flatMap((o) => o.output);
  const js = files.find((f) => f.type === 'chunk');
  const css = files.find((f) => f.type === 'asset' && f.fileName.endsWith('.css'));
  if (!js || js.type !== 'chunk') throw new Error('scene script was not built');
  return { js: js.code, css: css && css.type === 'asset' ? String(css.source) : '' };
}

/** Mounts a built scene into the page. */
export async function mountScene(page: Page, scene: Scene): Promise<void> {
  // The page's content policy refuses inline tags; the protocol's own evaluation is not bound by it.
  await page.evaluate((css: string) => {
    const sheet = new CSSStyleSheet();
    sheet.replaceSync(css);
    document.adoptedStyleSheets = [...document.adoptedStyleSheets, sheet];
  }, scene.css);
  await page.evaluate(scene.js);
}
