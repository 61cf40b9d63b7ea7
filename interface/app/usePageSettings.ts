// The register settings that act on the whole page: theme, motion, touch and font scale as page
// attributes, and full screen of window "main" (desktop shell only; its failures are ignored).
import { useEffect } from 'preact/hooks';
import { isDesktop } from '../foundation/platform/shell';
import { isFullscreen, setFullscreen } from '../foundation/platform/window';
import { usePageAttributes } from '../foundation/ui/theme';
import { fullscreenSetting, type LocalSettings } from '../foundation/values/settings';

const beforeSettings = { theme: 'light' as const, fastMode: false, touch: false, fontScale: 100 };

export function usePageSettings(settings: LocalSettings | null): void {
  usePageAttributes(settings ?? beforeSettings);
  const wantFullscreen = settings ? fullscreenSetting(settings) : null;
  useEffect(() => {
    if (wantFullscreen === null || !isDesktop()) return;
    (async () => {
      if ((await isFullscreen()) !== wantFullscreen) await setFullscreen(wantFullscreen);
    })().catch(() => undefined);
  }, [wantFullscreen]);
}
