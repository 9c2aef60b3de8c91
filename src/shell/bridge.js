// Quellmar's page bridge, injected at document start into our own page only.
// Every call goes to the native side as one JSON text over the "quellmar" script
// message handler; the native side always answers with an envelope
// {"ok":true,"value":...} or {"ok":false,"error":...}, and this script turns that
// into exactly one resolve or reject of the caller's promise.
(() => {
  'use strict';
  if (window.__QUELLMAR__ !== undefined) return;
  const handlers = window.webkit && window.webkit.messageHandlers;
  const channel = handlers && handlers.quellmar;
  if (!channel) return;

  const post = channel.postMessage.bind(channel);
  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const DRAG_ATTRIBUTE = 'data-quellmar-drag-region';

  const invoke = (command, args) =>
    new Promise((resolve, reject) => {
      let message;
      try {
        message = stringify({ command: String(command), args: args === undefined || args === null ? {} : args });
      } catch (error) {
        reject('Command ' + String(command) + ' has arguments that are not JSON: ' + String(error && error.message));
        return;
      }
      post(message).then(
        (reply) => {
          let envelope = null;
          try {
            envelope = typeof reply === 'string' ? parse(reply) : null;
          } catch (_) {
            envelope = null;
          }
          if (envelope === null || typeof envelope !== 'object') {
            reject('Command ' + String(command) + ' was not answered');
          } else if (envelope.ok === true) {
            resolve(envelope.value);
          } else {
            reject(envelope.error);
          }
        },
        (error) => reject(String((error && error.message) || error)),
      );
    });

  const windowAction = (action) => invoke('plugin:window|' + action, { label: 'main' });

  const resizeListeners = new Set();
  window.addEventListener('quellmar:window-resized', (event) => {
    for (const listener of Array.from(resizeListeners)) {
      try {
        listener({ event: 'window-resized', payload: event.detail });
      } catch (error) {
        setTimeout(() => {
          throw error;
        });
      }
    }
  });

  const bridge = {
    invoke,
    window: Object.freeze({
      minimize: () => windowAction('minimize').then(() => null),
      toggleMaximize: () => windowAction('toggle_maximize').then(() => null),
      close: () => windowAction('close').then(() => null),
      isMaximized: () => windowAction('is_maximized'),
      onResized(callback) {
        if (typeof callback !== 'function') return Promise.reject('onResized needs a function');
        const entry = (event) => callback(event);
        resizeListeners.add(entry);
        return Promise.resolve(() => {
          resizeListeners.delete(entry);
        });
      },
    }),
    dragRegionAttribute: DRAG_ATTRIBUTE,
  };
  Object.defineProperty(window, '__QUELLMAR__', { value: Object.freeze(bridge), enumerable: false });

  // A primary press directly on a drag region (never on a button) moves the
  // window; a double press toggles maximise. The native side takes the press's
  // position and time from the event it saw itself.
  document.addEventListener(
    'mousedown',
    (event) => {
      if (event.button !== 0) return;
      const target = event.target;
      if (!(target instanceof Element) || !target.hasAttribute(DRAG_ATTRIBUTE)) return;
      if (target.closest('button')) return;
      event.preventDefault();
      const action = event.detail === 2 ? 'toggle_maximize' : 'start_dragging';
      windowAction(action).catch(() => {});
    },
    true,
  );
})();
