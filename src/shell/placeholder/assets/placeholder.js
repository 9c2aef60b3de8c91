// Shown when the program is built without its web interface: proves the shell,
// its command channel and its window actions work.
const bridge = window.__QUELLMAR__;
const app = document.getElementById('app');

const text = (value) => String(value ?? '').replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

function draw(storagePath, error) {
  app.innerHTML = `
    <header ${bridge ? bridge.dragRegionAttribute : ''}>
      <h1>Quellmar</h1>
      <button id="minimize" title="Minimize">&#8211;</button>
      <button id="maximize" title="Maximize">&#9633;</button>
      <button id="close" class="close" title="Close">&#10005;</button>
    </header>
    <main>
      <p>This build carries no web interface; the desktop shell is running.</p>
      <p>Workspace: <code>${text(storagePath || 'opening…')}</code></p>
      ${error ? `<p role="alert">${text(error)}</p>` : ''}
    </main>`;
  if (!bridge) return;
  document.getElementById('minimize').onclick = () => bridge.window.minimize();
  document.getElementById('maximize').onclick = () => bridge.window.toggleMaximize();
  document.getElementById('close').onclick = () => bridge.window.close();
}

draw('', bridge ? '' : 'The desktop shell is not present.');
if (bridge) {
  bridge
    .invoke('snapshot', {})
    .then((snapshot) => draw(snapshot.storagePath, ''))
    .catch((error) => draw('', `Could not open the local workspace: ${typeof error === 'string' ? error : JSON.stringify(error)}`));
}
