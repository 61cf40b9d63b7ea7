import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { encodeQr, reedSolomon } from './qrEncode';

const dir = mkdtempSync(join(tmpdir(), 'zoziz-qr-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

/** The matrix as a plain PBM picture, 4 pixels a module, with a quiet zone of 4 modules. */
function pbm(modules: boolean[][]): string {
  const scale = 4;
  const quiet = 4;
  const n = (modules.length + quiet * 2) * scale;
  const rows: string[] = [];
  for (let py = 0; py < n; py++) {
    const y = Math.floor(py / scale) - quiet;
    const row: string[] = [];
    for (let px = 0; px < n; px++) {
      const x = Math.floor(px / scale) - quiet;
      row.push(modules[y]?.[x] ? '1' : '0');
    }
    rows.push(row.join(' '));
  }
  return `P1\n${n} ${n}\n${rows.join('\n')}\n`;
}

function decode(modules: boolean[][], name: string): string {
  const file = join(dir, `${name}.pbm`);
  writeFileSync(file, pbm(modules));
  return execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).replace(/\n$/, '');
}

describe('QR codes a phone can read', () => {
  const token = 'a3f9c2e17b5d48a09e6f1c2b3d4e5f60718293a4';
  it.each([
    ['one character', 'x', 21],
    ['a short link', 'https://o.kz/qr?c=abc', 29],
    ['the test build link', `http://127.0.0.1:47180/qr?c=${token.slice(0, 36)}`, 45],
    ['a long shop address', `https://back-office.orvanta.example.kz/qr?c=${token}`, 49],
    ['Cyrillic text', 'Касса 1 — Дүкен', 33],
    ['the largest text that fits', 'y'.repeat(119), 57],
  ])('%s', (name, text, size) => {
    const modules = encodeQr(text)!;
    expect(modules).toHaveLength(size);
    expect(decode(modules, name.replace(/\W+/g, '-'))).toBe(text);
  });

  it('a text too long for the supported sizes gives no code', () => {
    expect(encodeQr('y'.repeat(120))).toBeNull();
  });

  it('error correction of a known block', () => {
    // "HELLO WORLD" at version 1-M: the data block and its ten correction codewords.
    const data = [32, 91, 11, 120, 209, 114, 220, 77, 67, 64, 236, 17, 236, 17, 236, 17];
    expect(reedSolomon(data, 10)).toEqual([196, 35, 39, 119, 235, 215, 231, 226, 93, 23]);
  });
});
