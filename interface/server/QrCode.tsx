// The QR code of a link, drawn as scalable vector graphics with the logo over its centre.
import { encodeQr } from './qrEncode';

export function QrCode({ text, logo, cell = 6, margin = 2 }: { text: string; logo?: string; cell?: number; margin?: number }) {
  const modules = encodeQr(text);
  if (!modules) return <div class="qr-code qr-code--none" />;
  const size = modules.length + margin * 2;
  let path = '';
  modules.forEach((row, y) =>
    row.forEach((dark, x) => {
      if (dark) path += `M${x + margin} ${y + margin}h1v1h-1z`;
    }),
  );
  const px = size * cell;
  const logoPx = 40;
  return (
    <svg class="qr-code" width={px} height={px} viewBox={`0 0 ${size} ${size}`} shape-rendering="crispEdges" role="img">
      <rect width={size} height={size} fill="#fff" />
      <path d={path} fill="#000" />
      {logo && (
        <image
          href={logo}
          x={(size - (logoPx / cell)) / 2}
          y={(size - (logoPx / cell)) / 2}
          width={logoPx / cell}
          height={logoPx / cell}
        />
      )}
    </svg>
  );
}
