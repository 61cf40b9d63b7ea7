import { render } from 'preact';
import './assets/styles/index.css';
import './app/root.css';
import { ToastProvider } from './foundation/ui/Toasts';
import { AppRoot } from './app/AppRoot';
import { PosScreen } from './sale/screen/PosScreen';
import { zozizVersion } from './foundation/values/version';
import { installErrorReporting, pageClientInfo, Reporter } from './server/reports/reporter';
import { isDesktop } from './foundation/platform/shell';

// A cash register has no use for the page's context menu.
document.addEventListener('contextmenu', (e) => e.preventDefault());

// One reporter for the page: its limits hold for one page load.
const version = zozizVersion();
const reporter = new Reporter({ version, app: isDesktop() ? 'zoziz' : 'web-zoziz', location: () => window.location, clientInfo: () => pageClientInfo(version) });
installErrorReporting(window, reporter);

render(
  <ToastProvider>
    <AppRoot
      SaleScreen={PosScreen}
      reportScreen={(kind, detail) => reporter.reportScreen(kind, detail)}
      onReportTarget={(target) => reporter.setTarget(target)}
    />
  </ToastProvider>,
  document.getElementById('root')!,
);
