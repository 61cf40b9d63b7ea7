import { render } from 'preact';

// Until the application root arrives, the page proves the channel with the version label.
function Boot() {
  return <div class="version-label">Orvanta Касса 0.4.36</div>;
}

render(<Boot />, document.getElementById('root')!);
