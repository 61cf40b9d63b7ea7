import { defineConfig } from 'vitest/config';

// End-to-end tests drive the real window; one app at a time, so files run one after another.
export default defineConfig({
  test: {
    include: ['tests/e2e/**/*.e2e.test.ts'],
    setupFiles: ['tests/e2e/pageErrors.ts'],
    globals: true,
    environment: 'node',
    fileParallelism: false,
    testTimeout: 60_000,
    hookTimeout: 90_000,
  },
});
