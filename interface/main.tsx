import { render } from 'preact';
import './assets/styles/index.css';
import './app/root.css';
import { ToastProvider } from './foundation/ui/Toasts';
import { AppRoot } from './app/AppRoot';
import { lazyComponent } from './foundation/ui/lazyComponent';
import { zozizVersion } from './foundation/values/version';
import { installErrorReporting, pageClientInfo, Reporter } from './server/reports/reporter';
import { isDesktop } from './foundation/platform/shell';
import { markMoment } from './foundation/platform/moments';

markMoment('modules');

// The sale screen's code is loaded while the log-in screen waits for the PIN.
const SaleScreen = lazyComponent(() => import('./sale/screen/PosScreen').then((m) => m.PosScreen));

// A cash register has no use for the page's context menu.
document.addEventListener('contextmenu', (e) => e.preventDefault());

// One reporter for the page: its limits hold for one page load.
const version = zozizVersion();
const reporter = new Reporter({
  version,
  app: isDesktop() ? 'zoziz' : 'web-zoziz',
  location: () => window.location,
  clientInfo: () => pageClientInfo(version),
});
installErrorReporting(window, reporter);

render(
  <ToastProvider>
    <AppRoot
      SaleScreen={SaleScreen}
      reportScreen={(kind, detail) => reporter.reportScreen(kind, detail)}
      onReportTarget={(target) => reporter.setTarget(target)}
    />
  </ToastProvider>,
  document.getElementById('root')!,
);
markMoment('first render');
