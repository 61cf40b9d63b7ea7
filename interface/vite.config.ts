import { defineConfig } from 'vite';

// The shell embeds dist/; Chromium 102 is the engine that shows it.
export default defineConfig({
  root: '.',
  base: '/',
  publicDir: 'assets/public',
  oxc: { jsx: { runtime: 'automatic', importSource: 'preact' } },
  build: {
    target: 'chrome102',
    outDir: 'dist',
    emptyOutDir: true,
    assetsInlineLimit: 0,
    // One style sheet for every screen, also those whose code loads later.
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
  },
});
