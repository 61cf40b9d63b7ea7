// The codes are read back from the SVG the register draws, by a real decoder (zbarimg).
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, describe, expect, it } from 'vitest';
import { publicBaseOf } from '../../server/api/serverUrl';
import {
  logoHoleSize,
  normalizeWhatsAppPhone,
  payQrUrl,
  printedReceiptLink,
  receiptPageUrl,
  receiptQrSvg,
  receiptViewUrl,
  transferQrSvg,
  whatsAppLink,
} from './receiptQr';

const dir = mkdtempSync(join(tmpdir(), 'zoziz-qr-svg-'));
afterAll(() => rmSync(dir, { recursive: true, force: true }));

/** The view box side and the dark unit squares of the drawn path. */
function squares(svg: string): { side: number; dark: Set<string> } {
  const side = Number(/viewBox="0 0 (\d+) \1"/.exec(svg)![1]);
  const d = /<path d="([^"]*)"/.exec(svg)![1];
  const dark = new Set<string>();
  for (const m of d.matchAll(/M(\d+) (\d+)h1v1h-1z/g)) dark.add(`${m[1]},${m[2]}`);
  expect(d.replace(/M\d+ \d+h1v1h-1z/g, '')).toBe('');
  return { side, dark };
}

/** The drawing as a plain PBM picture, 4 pixels a unit, with 2 more units of quiet zone. */
function decode(svg: string, name: string): string {
  const { side, dark } = squares(svg);
  const scale = 4;
  const pad = 2;
  const n = (side + pad * 2) * scale;
  const rows: string[] = [];
  for (let py = 0; py < n; py++) {
    const y = Math.floor(py / scale) - pad;
    const row: string[] = [];
    for (let px = 0; px < n; px++) row.push(dark.has(`${Math.floor(px / scale) - pad},${y}`) ? '1' : '0');
    rows.push(row.join(' '));
  }
  const file = join(dir, `${name}.pbm`);
  writeFileSync(file, `P1\n${n} ${n}\n${rows.join('\n')}\n`);
  return execFileSync('zbarimg', ['--raw', '-q', file], { encoding: 'utf8', stdio: ['ignore', 'pipe', 'ignore'] }).replace(/\n$/, '');
}

const uuid = '0b6f6a0e-3c1e-4f6b-9a51-2f7d2a8b9c10';

describe('the e-receipt code', () => {
  it('links to the receipt page of the linked server', () => {
    const base = publicBaseOf('https://app.orvanta.example.kz/api/');
    const page = receiptPageUrl(base, uuid);
    expect(page).toBe(`https://app.orvanta.example.kz/checkview/${uuid}`);
    expect(receiptViewUrl(base, uuid)).toBe(`https://www.orvanta.example.kz/checkview/${uuid}`);
    const svg = receiptQrSvg(page);
    // Version 5 at level M: 37 modules and a quiet zone of 2, six units a module.
    expect(svg).toContain('viewBox="0 0 41 41"');
    expect(svg).toContain('width="246"');
    expect(decode(svg, 'receipt')).toBe(page);
  });

  it.each([
    ['codes on', { receiptQr: true }, 'https://o.kz/checkview/u1'],
    ['no setting counts as on', {}, 'https://o.kz/checkview/u1'],
    ['codes off', { receiptQr: false }, null],
  ])('printed receipts: %s', (_name, shop, link) => {
    expect(printedReceiptLink(shop, 'https://o.kz', 'u1')).toBe(link);
  });

  it('a text too long for any code draws nothing', () => {
    expect(receiptQrSvg('x'.repeat(3000))).toBe('');
  });
});

describe('the transfer code', () => {
  const bank = 'pay.bank.kz';
  it.each([
    ['29 modules: the hole grows to the odd 9', 29, 9, 10],
    ['30 modules: the hole stays the even 8', 30, 8, 11],
  ])('%s', (_name, size, hole, first) => {
    const h = logoHoleSize(size, `https://${bank}/x`, bank);
    expect(h).toBe(hole);
    expect([(size - h) / 2, (size - h) / 2 + h - 1]).toEqual([first, 18]);
  });

  it.each([
    ['the bank itself', `https://PAY.bank.kz/t?p=1`, true],
    ['a host under the bank', `https://qr.pay.bank.kz/t`, true],
    ['a look-alike host', `https://evilpay.bank.kz.example/t`, false],
    ['a name that only ends like it', `https://notpay.bank.kz/t`, false],
    ['an address that is no URL', `pay.bank.kz/t`, false],
  ])('%s: a logo hole %#', (_name, address, hole) => {
    expect(logoHoleSize(33, address, bank) > 0).toBe(hole);
  });

  it('a bank link is still read with the logo over its middle', () => {
    const address = `https://${bank}/transfer?phone=77055556677&name=Duken`;
    const svg = transferQrSvg(address, bank, '<svg/>');
    const { side, dark } = squares(svg);
    const n = side - 4;
    const h = logoHoleSize(n, address, bank);
    const from = (n - h) / 2 + 2;
    for (let y = from; y < from + h; y++) for (let x = from; x < from + h; x++) expect(dark.has(`${x},${y}`)).toBe(false);
    expect(svg).toContain(`<image x="${from + 0.4}" y="${from + 0.4}" width="${h - 0.8}" height="${h - 0.8}"`);
    expect(decode(svg, 'transfer-bank')).toBe(address);
  });

  it('another address has no hole and no logo', () => {
    const address = 'https://other.kz/pay/123';
    const svg = transferQrSvg(address, bank, '<svg/>');
    expect(svg).not.toContain('<image');
    expect(svg).toContain('role="img"');
    expect(decode(svg, 'transfer-plain')).toBe(address);
  });

  const shop = { payQr: 'https://pay.bank.kz/shop', payQrPoints: { p1: 'https://pay.bank.kz/p1', p2: 'http://pay.bank.kz/p2', p3: '' } };
  it.each([
    ['the point of sale has its own address', shop, { _id: 'p1' }, 'https://pay.bank.kz/p1'],
    ['a plain-http entry of the point gives none, even with a shop address', shop, { _id: 'p2' }, null],
    ['an empty entry falls back to the shop address', shop, { _id: 'p3' }, 'https://pay.bank.kz/shop'],
    ['no point of sale', shop, null, 'https://pay.bank.kz/shop'],
    ['upper-case scheme', { payQr: 'HTTPS://pay.bank.kz/x' }, null, 'HTTPS://pay.bank.kz/x'],
    ['a shop address that is not https', { payQr: 'javascript:alert(1)' }, null, null],
    ['no settings', null, null, null],
  ])('%s', (_name, settings, pos, expected) => {
    expect(payQrUrl(settings, pos)).toBe(expected);
  });
});

describe('WhatsApp share', () => {
  it.each([
    ['8 705 555 66 77', '77055556677'],
    ['705 555 6677', '77055556677'],
    ['+7 (705) 555-66-77', '77055556677'],
    ['98765', null],
    ['1234567890123456', null],
    ['', null],
  ])('%s', (text, digits) => {
    expect(normalizeWhatsAppPhone(text)).toBe(digits);
  });

  it('sends the text as one encoded parameter', () => {
    expect(whatsAppLink('77055556677', 'Дүкен: чек №5 на 1 500 ₸\nhttps://x/checkview/1&a=b')).toBe(
      `https://wa.me/77055556677?text=${encodeURIComponent('Дүкен: чек №5 на 1 500 ₸\nhttps://x/checkview/1&a=b')}`,
    );
  });
});
