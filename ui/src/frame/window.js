// The page's own title-bar actions through the shell's window interface:
// minimise, toggle maximise and close, and the maximise button following the
// window's state.
import { icon } from '../icons.js';
import { errorToText } from '../logic.js';
import { state } from '../state.js';
import { showFailure } from './commands.js';
import { maximizeButtonParts } from './markup.js';
import { renderApp } from './render.js';

async function syncMaximized() {
  state.maximized = Boolean(await state.appWindow.isMaximized());
  const button = document.getElementById('window-maximize');
  if (!button) return;
  const parts = maximizeButtonParts();
  button.setAttribute('aria-label', parts.label);
  button.dataset.tip = parts.tip;
  button.innerHTML = icon(parts.iconName);
}

export async function windowAction(action) {
  const appWindow = state.appWindow;
  if (!appWindow) return;
  try {
    if (action === 'minimize') await appWindow.minimize();
    else if (action === 'maximize') {
      await appWindow.toggleMaximize();
      await syncMaximized();
    } else if (action === 'close') await appWindow.close();
  } catch (error) {
    state.errorMessage = `Window control needs attention: ${errorToText(error)}`;
    renderApp();
  }
}

/** Follows the window's resize event until the page unloads, and takes its state once. */
export function watchWindow() {
  state.appWindow.onResized(() => { syncMaximized().catch(showFailure); })
    .then((unlisten) => {
      window.addEventListener('pagehide', () => unlisten(), { once: true });
      return syncMaximized();
    })
    .catch(showFailure);
}
