import { render } from 'preact';
import './assets/styles/index.css';
import './sale/root/root.css';
import { ToastProvider } from './foundation/ui/Toasts';
import { AppRoot } from './sale/root/AppRoot';
import { SalePlaceholder } from './sale/root/SalePlaceholder';

// A cash register has no use for the page's context menu.
document.addEventListener('contextmenu', (e) => e.preventDefault());

render(
  <ToastProvider>
    <AppRoot SaleScreen={SalePlaceholder} />
  </ToastProvider>,
  document.getElementById('root')!,
);
