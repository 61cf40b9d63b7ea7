import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import type { QrModules } from './qr';
import { qrModules } from './qr';

const dir = mkdtempSync(join(tmpdir(), 'zoziz-qr-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

/** The matrix as a plain PBM picture, 4 pixels a module, with a quiet zone of 4 modules. */
function pbm(modules: QrModules): string {
  const scale = 4;
  const quiet = 4;
  const n = (modules.size + quiet * 2) * scale;
  const rows: string[] = [];
  for (let py = 0; py < n; py++) {
    const y = Math.floor(py / scale) - quiet;
    const row: string[] = [];
    for (let px = 0; px < n; px++) {
      const x = Math.floor(px / scale) - quiet;
      row.push(x >= 0 && y >= 0 && x < modules.size && y < modules.size && modules.dark(x, y) ? '1' : '0');
    }
    rows.push(row.join(' '));
  }
  return `P1\n${n} ${n}\n${rows.join('\n')}\n`;
}

function decode(modules: QrModules, name: string): string {
  const file = join(dir, `${name}.pbm`);
  writeFileSync(file, pbm(modules));
  return execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).replace(/\n$/, '');
}

describe('linking and log-in codes a phone can read: level H, versions 1 to 10', () => {
  const token = 'a3f9c2e17b5d48a09e6f1c2b3d4e5f60718293a4';
  it.each([
    ['one character', 'x', 21],
    ['a short link', 'https://o.kz/qr?c=abc', 29],
    ['the test build link', `http://127.0.0.1:47180/qr?c=${token.slice(0, 36)}`, 45],
    ['a long shop address', `https://back-office.orvanta.example.kz/qr?c=${token}`, 49],
    ['Cyrillic text', 'Касса 1 — Дүкен', 33],
    ['the largest text that fits', 'y'.repeat(119), 57],
  ])('%s', (name, text, size) => {
    const modules = qrModules(text, 'H', 10)!;
    expect(modules.size).toBe(size);
    expect(decode(modules, name.replace(/\W+/g, '-'))).toBe(text);
  });

  it('a text too long for the supported sizes gives no code', () => {
    expect(qrModules('y'.repeat(120), 'H', 10)).toBeNull();
    expect(qrModules('y'.repeat(3000), 'L')).toBeNull();
  });
});

describe('receipt codes: level M in the smallest version', () => {
  it.each([
    ['the public receipt page', 'https://app.orvanta.example.kz/checkview/0b6f6a0e-3c1e-4f6b-9a51-2f7d2a8b9c10', 37],
    ['a test build address', 'http://127.0.0.1:47180/checkview/0b6f6a0e-3c1e-4f6b-9a51-2f7d2a8b9c10', 37],
    ['digits only, still in byte mode (numeric mode would fit version 1)', '1234567890'.repeat(3), 29],
  ])('%s', (name, text, size) => {
    const modules = qrModules(text, 'M')!;
    expect(modules.size).toBe(size);
    expect(decode(modules, `m-${name.replace(/\W+/g, '-')}`)).toBe(text);
  });
});
