// The page's side of the native bridge, injected into every page of the
// application's own content before the page's scripts run. It defines
// `window.__quillora`:
//
//   invoke(name, args = {})       -> Promise: the command's answer, or a
//                                    rejection with the error text itself
//   listen(event, handler)        -> a function that stops listening;
//                                    handler({event, payload}) for each event
//                                    the native side sends to this view
//   emit(event, payload = null)   -> Promise: sends the event to every view
//   window.scaleFactor()          -> Promise<number>
//   window.outerPosition()        -> Promise<{x, y}>, physical pixels from
//                                    the primary monitor's top left
//   window.innerSize()            -> Promise<{width, height}>, physical pixels
//   window.setPosition(x, y)      -> Promise, logical pixels
//   window.setSize(width, height) -> Promise, logical pixels
//   window.startDragging()        -> Promise: the window follows the pointer
//                                    while the button is held
//   window.toggleMaximize()       -> Promise
//   clipboard.writeText(text)     -> Promise
//   opener.openUrl(url)           -> Promise: opens a web, mailto: or tel:
//                                    address in the desktop's default handler
//
// The built-in operations are refused (rejected with the refusal text)
// unless the window and the operation are granted. Every message to the
// native side is one JSON text; the native side delivers events by calling
// `window.__quillora_event(name, payload)` with both written as JSON.
#pragma once

namespace quillora::gtk {

inline constexpr const char* kBridgeScript = R"JS((() => {
  'use strict';
  const channel = window.webkit.messageHandlers.quillora;
  const send = (message) =>
    channel.postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  const operation = (op, args = {}) => send({ kind: 'operation', op, args });
  const listeners = new Map();
  const deliver = (event, payload) => {
    for (const handler of [...(listeners.get(event) || [])]) {
      try {
        handler({ event, payload });
      } catch (error) {
        console.error(error);
      }
    }
  };
  const bridge = {
    invoke: (name, args = {}) => send({ kind: 'command', name, args }),
    listen: (event, handler) => {
      if (!listeners.has(event)) listeners.set(event, new Set());
      const entry = (e) => handler(e);
      listeners.get(event).add(entry);
      return () => listeners.get(event).delete(entry);
    },
    emit: (event, payload = null) => operation('event.emit', { event, payload }),
    window: Object.freeze({
      scaleFactor: () => operation('window.scale_factor'),
      outerPosition: () => operation('window.outer_position'),
      innerSize: () => operation('window.inner_size'),
      setPosition: (x, y) => operation('window.set_position', { x, y }),
      setSize: (width, height) => operation('window.set_size', { width, height }),
      startDragging: () => operation('window.start_dragging'),
      toggleMaximize: () => operation('window.toggle_maximize'),
    }),
    clipboard: Object.freeze({ writeText: (text) => operation('clipboard.write_text', { text }) }),
    opener: Object.freeze({ openUrl: (url) => operation('opener.open_url', { url }) }),
  };
  Object.defineProperty(window, '__quillora', { value: Object.freeze(bridge) });
  Object.defineProperty(window, '__quillora_event', { value: deliver });
})();
)JS";

}  // namespace quillora::gtk
