// Reads an ESC/POS job back as a printer would for the commands the register sends: the raster
// bands (GS v 0) joined into one picture, and every other command in order. A test peer: it
// knows nothing of how the job was built.

export interface DecodedBand {
  offset: number;
  bytesPerRow: number;
  rows: number;
}

export interface DecodedJob {
  /** Everything before the first band. */
  head: number[];
  bands: DecodedBand[];
  /** Everything after the last band. */
  tail: number[];
  /** Bytes between bands that are not bands themselves (must be none). */
  between: number[];
  width: number;
  height: number;
  /** 1 for a black dot, row by row. */
  dots: Uint8Array;
}

export function decodeJob(job: Uint8Array | readonly number[]): DecodedJob {
  const bytes = Uint8Array.from(job);
  const bands: DecodedBand[] = [];
  const head: number[] = [];
  const between: number[] = [];
  let tail: number[] = [];
  const rowsData: Uint8Array[] = [];
  let bytesPerRow = -1;
  let i = 0;
  while (i < bytes.length) {
    if (bytes[i] === 0x1d && bytes[i + 1] === 0x76 && bytes[i + 2] === 0x30 && i + 8 <= bytes.length) {
      if (bytes[i + 3] !== 0) throw new Error(`band at ${i}: mode ${bytes[i + 3]} is not normal size`);
      const x = bytes[i + 4] + 256 * bytes[i + 5];
      const y = bytes[i + 6] + 256 * bytes[i + 7];
      if (bytesPerRow >= 0 && x !== bytesPerRow) throw new Error(`band at ${i}: ${x} bytes a row after ${bytesPerRow}`);
      bytesPerRow = x;
      const end = i + 8 + x * y;
      if (end > bytes.length) throw new Error(`band at ${i} runs past the end of the job`);
      bands.push({ offset: i, bytesPerRow: x, rows: y });
      rowsData.push(bytes.subarray(i + 8, end));
      between.push(...tail);
      tail = [];
      i = end;
      continue;
    }
    (bands.length ? tail : head).push(bytes[i]);
    i++;
  }
  const width = Math.max(0, bytesPerRow) * 8;
  const height = bands.reduce((n, b) => n + b.rows, 0);
  const dots = new Uint8Array(width * height);
  let row = 0;
  for (const [k, band] of bands.entries()) {
    const data = rowsData[k];
    for (let y = 0; y < band.rows; y++, row++)
      for (let x = 0; x < width; x++) dots[row * width + x] = (data[y * band.bytesPerRow + (x >> 3)] >> (7 - (x & 7))) & 1;
  }
  return { head, bands, tail, between, width, height, dots };
}
