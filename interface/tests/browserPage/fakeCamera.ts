// A video file for the engine's fake camera: one printed EAN-13 in the middle of a white frame,
// written as Y4M (a header line, then "FRAME" and the planar 4:2:0 picture per frame).
import { writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';

interface Encoder {
  encode(): { data: string };
}
// The bar encoders of the library the labels print with; it ships them without types.
const { EAN13 } = (createRequire(import.meta.url)('jsbarcode/bin/barcodes') as { default: Record<string, new (code: string, options: object) => Encoder> })
  .default;

export function writeEan13Video(path: string, code: string, { width = 1280, height = 720, module = 3, frames = 2 } = {}): void {
  const bits = new EAN13(code, { flat: true }).encode().data;
  const luma = Buffer.alloc(width * height, 235);
  const left = Math.floor((width - bits.length * module) / 2);
  for (let y = Math.floor(height / 2) - 150; y < Math.floor(height / 2) + 150; y++) {
    for (let i = 0; i < bits.length; i++) {
      if (bits[i] === '1') luma.fill(16, y * width + left + i * module, y * width + left + (i + 1) * module);
    }
  }
  const chroma = Buffer.alloc((width / 2) * (height / 2) * 2, 128);
  const frame = Buffer.concat([Buffer.from('FRAME\n'), luma, chroma]);
  const header = Buffer.from(`YUV4MPEG2 W${width} H${height} F30:1 Ip A1:1 C420jpeg\n`);
  writeFileSync(path, Buffer.concat([header, ...Array.from({ length: frames }, () => frame)]));
}
