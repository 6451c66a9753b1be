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
//   window.label                  -> this window's label, such as "main"
//   window.scaleFactor()          -> Promise<number>
//   window.outerPosition()        -> Promise<{x, y}>, physical pixels from
//                                    the primary monitor's top left
//   window.innerSize()            -> Promise<{width, height}>, physical pixels
//   window.setPosition(x, y)      -> Promise, logical pixels
//   window.setSize(width, height) -> Promise, logical pixels
//   window.startDragging()        -> Promise: the window follows the pointer
//                                    while the button is held
//   window.toggleMaximize()       -> Promise
//   window.onMoved(handler)       -> a function that stops listening;
//                                    handler({x, y}) after each move, in the
//                                    units of outerPosition()
//   window.onResized(handler)     -> a function that stops listening;
//                                    handler({width, height}) after each
//                                    resize, in the units of innerSize()
//   app.setTheme(theme)           -> Promise: "dark", "light" or null (the
//                                    desktop's) for the application's title
//                                    bars and menus
//   clipboard.writeText(text)     -> Promise
//   opener.openUrl(url)           -> Promise: opens a web, mailto: or tel:
//                                    address in the desktop's default handler
//
// The built-in operations are refused (rejected with the refusal text)
// unless the window and the operation are granted. Every message to the
// native side is one JSON text; the native side delivers events by calling
// `window.__quillora_event(name, payload)` with both written as JSON, and the
// window's own moves and resizes by calling
// `window.__quillora_window_event(kind, payload)`, kind "moved" or "resized".
#pragma once

#include <string>
#include <string_view>

#include "base/json.h"

namespace quillora::gtk {

// A function of the window's label; bridge_script_for() calls it.
inline constexpr std::string_view kBridgeScript = R"JS((label) => {
  'use strict';
  const channel = window.webkit.messageHandlers.quillora;
  const send = (message) =>
    channel.postMessage(JSON.stringify(message)).then((text) => {
      const answer = JSON.parse(text);
      if (answer.ok) return answer.value;
      throw answer.error;
    });
  const operation = (op, args = {}) => send({ kind: 'operation', op, args });
  // Keys "event:<name>" and "window:<kind>": window notifications are kept
  // apart from events, which pages may emit themselves.
  const listeners = new Map();
  const subscribe = (key, handler) => {
    if (!listeners.has(key)) listeners.set(key, new Set());
    const entry = (e) => handler(e);
    listeners.get(key).add(entry);
    return () => listeners.get(key).delete(entry);
  };
  const notify = (key, argument) => {
    for (const handler of [...(listeners.get(key) || [])]) {
      try {
        handler(argument);
      } catch (error) {
        console.error(error);
      }
    }
  };
  const deliver = (event, payload) => notify('event:' + event, { event, payload });
  const deliverWindowEvent = (kind, payload) => notify('window:' + kind, payload);
  const bridge = {
    invoke: (name, args = {}) => send({ kind: 'command', name, args }),
    listen: (event, handler) => subscribe('event:' + event, handler),
    emit: (event, payload = null) => operation('event.emit', { event, payload }),
    window: Object.freeze({
      label,
      scaleFactor: () => operation('window.scale_factor'),
      outerPosition: () => operation('window.outer_position'),
      innerSize: () => operation('window.inner_size'),
      setPosition: (x, y) => operation('window.set_position', { x, y }),
      setSize: (width, height) => operation('window.set_size', { width, height }),
      startDragging: () => operation('window.start_dragging'),
      toggleMaximize: () => operation('window.toggle_maximize'),
      onMoved: (handler) => subscribe('window:moved', handler),
      onResized: (handler) => subscribe('window:resized', handler),
    }),
    app: Object.freeze({ setTheme: (theme) => operation('app.set_theme', { theme }) }),
    clipboard: Object.freeze({ writeText: (text) => operation('clipboard.write_text', { text }) }),
    opener: Object.freeze({ openUrl: (url) => operation('opener.open_url', { url }) }),
  };
  Object.defineProperty(window, '__quillora', { value: Object.freeze(bridge) });
  Object.defineProperty(window, '__quillora_event', { value: deliver });
  Object.defineProperty(window, '__quillora_window_event', { value: deliverWindowEvent });
})JS";

// The bridge of the window with this label, ready to inject.
inline std::string bridge_script_for(std::string_view label) {
  return "(" + std::string(kBridgeScript) + ")(" + dump_compact(Json(std::string(label))) + ");\n";
}

}  // namespace quillora::gtk
