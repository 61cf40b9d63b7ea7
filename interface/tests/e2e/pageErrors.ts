// Every end-to-end test fails when a page it drove threw an error or left a rejection unhandled:
// such a fault leaves a screen half done even when what the test looks at came out right.
import { afterAll, afterEach } from 'vitest';
import { takePageErrors } from './harness';

function check(): void {
  const errors = takePageErrors();
  if (errors.length > 0) throw new Error(`the page threw or left a rejection unhandled:\n${errors.join('\n---\n')}`);
}

afterEach(check);
afterAll(check);
