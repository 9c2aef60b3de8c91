// Quellmar's page bridge, injected at document start into our own page only.
// Every call goes to the native side as one JSON text, and the native side always
// answers with an envelope {"ok":true,"value":...} or {"ok":false,"error":...},
// which this script turns into exactly one resolve or reject of the caller's
// promise. Two transports carry them: WebKitGTK's "quellmar" script message
// handler, which carries the envelope as the text of the reply's error, and
// WebView2's chrome.webview, where a call's text names an id of this page load
// and the reply {"id":...,"envelope":...} comes back as a message with that id.
//
// A large value that the page asks for again and again (the snapshot) may come in
// pieces instead: {"ok":true,"composed":{id,shape,pieces}} carries the value's
// shape and the pieces this page does not hold yet, {"ok":true,"same":id} says that
// nothing changed since reply `id`. A piece's key names its content, so a kept piece
// serves wherever its key comes again. The bridge keeps the last such value per
// command, tells the native side which one it holds, and resolves the caller with the
// whole value: the very same object when nothing changed, else a new one that shares
// every unchanged piece. What it hands out is frozen, so no caller can change what it
// keeps. A reply it cannot rebuild makes it ask once more, holding nothing.
(() => {
  'use strict';
  if (window.__QUELLMAR__ !== undefined) return;

  const stringify = JSON.stringify;
  const parse = JSON.parse;
  const DRAG_ATTRIBUTE = 'data-quellmar-drag-region';

  const isEnvelope = (value) => value !== null && typeof value === 'object' && typeof value.ok === 'boolean';

  // A transport takes a call's command and JSON text and gives a promise of the
  // native side's envelope, or a rejection with the text the caller gets.

  // WebKitGTK answers through the rejection's message, the envelope's text, so that
  // no reply depends on a script context the engine may have dropped while the call
  // waited. A resolve is the engine's own reply to a call that nobody answered.
  const overWebKit = () => {
    const handlers = window.webkit && window.webkit.messageHandlers;
    const channel = handlers && handlers.quellmar;
    if (!channel) return null;
    const post = channel.postMessage.bind(channel);
    return (command, text) =>
      post(text).then(
        () => Promise.reject('Command ' + command + ' was not answered'),
        (error) => {
          const reply = error && error.message;
          let envelope = null;
          try {
            envelope = typeof reply === 'string' ? parse(reply) : null;
          } catch (_) {
            envelope = null;
          }
          if (!isEnvelope(envelope)) throw String(reply || error);
          return envelope;
        },
      );
  };

  // WebView2 carries messages both ways with no reply of its own: each call names an
  // id made of this page load's token and a count, and the native side's message with
  // that id settles it. Replies to an earlier page load carry another token and find
  // nothing here. The native side also tells of a resized window this way; it
  // becomes the same event the GTK shell dispatches into the page.
  const overWebView2 = () => {
    const webview = window.chrome && window.chrome.webview;
    if (!webview || typeof webview.postMessage !== 'function') return null;
    if (typeof webview.addEventListener !== 'function' || window.top !== window) return null;
    const post = webview.postMessage.bind(webview);
    const token = crypto.randomUUID();
    const waiting = new Map();
    let count = 0;
    webview.addEventListener('message', (event) => {
      const message = event.data;
      if (message === null || typeof message !== 'object') return;
      if (typeof message.id === 'string') {
        const call = waiting.get(message.id);
        if (call === undefined) return;
        waiting.delete(message.id);
        if (isEnvelope(message.envelope)) call.resolve(message.envelope);
        else call.reject('Command ' + call.command + ' got a reply that is not an envelope');
      } else if (message.event === 'window-resized') {
        window.dispatchEvent(new CustomEvent('quellmar:window-resized', { detail: message.payload }));
      }
    });
    return (command, text) =>
      new Promise((resolve, reject) => {
        count += 1;
        const id = token + ':' + count;
        waiting.set(id, { command, resolve, reject });
        try {
          // The call's text is an object: the id goes in as its first member.
          post('{"id":' + stringify(id) + ',' + text.slice(1));
        } catch (error) {
          waiting.delete(id);
          throw error;
        }
      });
  };

  const exchange = overWebKit() ?? overWebView2();
  if (!exchange) return;

  // command -> { id, value, pieces: Map(key -> frozen piece) }
  const held = new Map();

  const deepFreeze = (value) => {
    if (value !== null && typeof value === 'object' && !Object.isFrozen(value)) {
      Object.freeze(value);
      for (const key of Object.keys(value)) deepFreeze(value[key]);
    }
    return value;
  };

  // The value of a composed reply, or undefined when a piece it refers to is neither
  // in the reply nor kept (the reply was made for another value than the one held).
  const rebuild = (composed, kept) => {
    const pieces = new Map();
    const given = composed.pieces;
    let missing = false;
    const build = (shape) => {
      const [kind, body] = shape;
      if (kind === 'v') return body;
      if (kind === 'p') {
        let piece = pieces.get(body);
        if (piece === undefined) {
          if (Object.prototype.hasOwnProperty.call(given, body)) piece = deepFreeze(given[body]);
          else if (kept && kept.has(body)) piece = kept.get(body);
          else {
            missing = true;
            return null;
          }
          pieces.set(body, piece);
        }
        return piece;
      }
      if (kind === 'a') return Object.freeze(body.map(build));
      const object = {};
      for (let i = 0; i < body.length; i += 2) object[body[i]] = build(body[i + 1]);
      return Object.freeze(object);
    };
    const value = build(composed.shape);
    return missing ? undefined : { id: composed.id, value, pieces };
  };

  const send = (command, args, holding) => {
    let text;
    try {
      const call = { command, args };
      if (holding) call.held = holding.id;
      text = stringify(call);
    } catch (error) {
      return Promise.reject('Command ' + command + ' has arguments that are not JSON: ' + String(error && error.message));
    }
    return new Promise((resolve) => resolve(exchange(command, text))).then((envelope) => {
      if (envelope.ok !== true) throw envelope.error;
      if ('same' in envelope) {
        const current = held.get(command);
        return current && current.id === envelope.same ? current.value : send(command, args, null);
      }
      if ('composed' in envelope) {
        const next = rebuild(envelope.composed, held.get(command)?.pieces);
        if (next === undefined) return send(command, args, null);
        held.set(command, next);
        return next.value;
      }
      return envelope.value;
    });
  };

  const invoke = (command, args) => {
    const name = String(command);
    return send(name, args === undefined || args === null ? {} : args, held.get(name));
  };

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
