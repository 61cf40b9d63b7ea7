import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join, relative, resolve } from 'node:path';
import { describe, expect, it } from 'vitest';
import { kk } from './kk';
import { ru } from './ru';

const dictionaries: Record<string, Record<string, string>> = { kk, ru };

/** The distinct placeholder names of a text, sorted: each language may order them as it needs. */
function placeholders(text: string): string[] {
  return [...new Set([...text.matchAll(/\{(\w+)\}/g)].map((m) => m[1]))].sort();
}

describe('dictionaries', () => {
  it('have the same keys in the same order', () => {
    expect(Object.keys(ru)).toEqual(Object.keys(kk));
  });

  it('use the same placeholder names in both languages', () => {
    const differing = Object.keys(kk).filter((key) => placeholders(kk[key as keyof typeof kk]).join() !== placeholders(ru[key as keyof typeof ru]).join());
    expect(differing).toEqual([]);
  });

  it.each(Object.entries(dictionaries))('%s texts are non-empty, without stray braces, one line except waText', (_lang, dictionary) => {
    const faults: string[] = [];
    for (const [key, text] of Object.entries(dictionary)) {
      if (text.trim() === '') faults.push(`${key}: empty`);
      if (/[{}]/.test(text.replace(/\{\w+\}/g, ''))) faults.push(`${key}: stray brace`);
      if (key !== 'waText' && /[\r\n]/.test(text)) faults.push(`${key}: line break`);
    }
    expect(faults).toEqual([]);
  });

  it.each(Object.entries(dictionaries))('%s waText has its line feed before the link', (_lang, dictionary) => {
    const lines = dictionary.waText.split('\n');
    expect(lines).toHaveLength(2);
    expect(lines[1]).toBe('{url}');
    expect(lines[0]).toContain('{shop}');
  });
});

// Every literal key handed to a translator must exist, so a typo shows here instead of as a raw key on screen.
const interfaceRoot = resolve(__dirname, '../..');
const skippedDirs = new Set(['node_modules', 'dist', '.git']);

function sourceFiles(dir: string): string[] {
  const found: string[] = [];
  for (const name of readdirSync(dir)) {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) {
      if (!skippedDirs.has(name)) found.push(...sourceFiles(path));
    } else if (/\.tsx?$/.test(name) && !/\.test\.tsx?$/.test(name) && !/\.d\.ts$/.test(name)) {
      found.push(path);
    }
  }
  return found;
}

// Literal keys handed to a translator: t('key'), this.t("key"), and both arms of t(cond ? 'a' : 'b').
function translatedKeys(source: string): string[] {
  const keys: string[] = [];
  for (const m of source.matchAll(/(?<![\w$])t\(\s*(['"])([^'"\\\n]+)\1/g)) keys.push(m[2]);
  for (const m of source.matchAll(/(?<![\w$])t\(\s*[^()\n,?]*?\?\s*(['"])([^'"\\\n]+)\1\s*:\s*(['"])([^'"\\\n]+)\3/g)) {
    keys.push(m[2], m[4]);
  }
  return keys;
}

describe('keys used by the interface', () => {
  it.each([
    { source: "t('close')", want: ['close'] },
    { source: 't("retry", { n: 1 })', want: ['retry'] },
    { source: "t(\n  'loading')", want: ['loading'] },
    { source: "this.t('wrongPin')", want: ['wrongPin'] },
    { source: "t(e.status === 403 ? 'drawerNoAccess' : 'wrongPin')", want: ['drawerNoAccess', 'wrongPin'] },
    { source: "t(e.code === 'QR_ONLY' ? 'qrOnlyLogin' : 'noPosAccess')", want: ['qrOnlyLogin', 'noPosAccess'] },
    { source: "cart('x') + set('z') + at('y')", want: [] },
    { source: 't(key) + t(`tpl${x}`)', want: [] },
  ])('the scan reads $source', ({ source, want }) => {
    expect(translatedKeys(source)).toEqual(want);
  });

  it('exist in the dictionaries', () => {
    const unknown: string[] = [];
    for (const file of sourceFiles(interfaceRoot)) {
      for (const key of translatedKeys(readFileSync(file, 'utf8'))) {
        if (!Object.prototype.hasOwnProperty.call(kk, key)) unknown.push(`${relative(interfaceRoot, file)}: ${key}`);
      }
    }
    expect(unknown).toEqual([]);
  });
});
