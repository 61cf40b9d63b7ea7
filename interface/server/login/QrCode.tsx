// The QR code of a link, drawn as scalable vector graphics with the logo over its centre.
import { qrModules } from '../../foundation/ui/qr';

export function QrCode({ text, logo, cell = 6, margin = 2 }: { text: string; logo?: string; cell?: number; margin?: number }) {
  // Level H: the logo covers the centre. Versions 1 to 10 keep the modules large enough to scan.
  const modules = qrModules(text, 'H', 10);
  if (!modules) return <div class="qr-code qr-code--none" />;
  const size = modules.size + margin * 2;
  let path = '';
  for (let y = 0; y < modules.size; y++) for (let x = 0; x < modules.size; x++) if (modules.dark(x, y)) path += `M${x + margin} ${y + margin}h1v1h-1z`;
  const px = size * cell;
  const logoPx = 40;
  return (
    <svg class="qr-code" width={px} height={px} viewBox={`0 0 ${size} ${size}`} shape-rendering="crispEdges" role="img">
      <rect width={size} height={size} fill="#fff" />
      <path d={path} fill="#000" />
      {logo && <image href={logo} x={(size - logoPx / cell) / 2} y={(size - logoPx / cell) / 2} width={logoPx / cell} height={logoPx / cell} />}
    </svg>
  );
}
