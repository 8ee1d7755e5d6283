#include "shell/bridge_script.h"

namespace morvane::shell {

// Every message is a JSON text; answers come back as {id, ok} or {id, error}, events
// as {event, payload}: through __launcherShellReceive in WebKit, as web messages in
// WebView2. Each document names itself in every call with a token of its own, and
// takes only what carries that token: its ids start at 1 like those of the document
// before it, whose answers and events may still be on their way.
const char* const kBridgeScript = R"JS(
(function () {
  "use strict";
  if (window.launcherShell) return;
  const webkit = window.webkit && window.webkit.messageHandlers;
  const channel = webkit ? webkit.launcherShell : window.chrome.webview;
  const pending = new Map();
  const listeners = new Map();
  let nextRequest = 1;
  let nextListener = 1;
  const documentToken = Array.from(crypto.getRandomValues(new Uint32Array(4)), function (part) {
    return part.toString(16).padStart(8, "0");
  }).join("");

  function post(message) {
    channel.postMessage(JSON.stringify(Object.assign({ document: documentToken }, message)));
  }

  function request(kind, fields) {
    return new Promise(function (resolve, reject) {
      const id = nextRequest++;
      pending.set(id, { resolve: resolve, reject: reject });
      try {
        post(Object.assign({ kind: kind, id: id }, fields));
      } catch (error) {
        pending.delete(id);
        reject(String(error));
      }
    });
  }

  function deliverEvent(message) {
    const handlers = listeners.get(message.event);
    if (!handlers) return;
    for (const handler of Array.from(handlers.values())) {
      try {
        handler({ event: message.event, payload: message.payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  function receive(message) {
    if (!message || message.document !== documentToken) return;
    if (typeof message.event === "string") return deliverEvent(message);
    const waiter = pending.get(message.id);
    if (!waiter) return;
    pending.delete(message.id);
    if (Object.prototype.hasOwnProperty.call(message, "error")) waiter.reject(message.error);
    else waiter.resolve(message.ok);
  }

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    const key = nextListener++;
    listeners.get(name).set(key, handler);
    return Promise.resolve(function unlisten() {
      const handlers = listeners.get(name);
      if (handlers) handlers.delete(key);
    });
  }

  // Only a press on the marked element itself moves the window, so buttons and
  // text inside a title bar keep working.
  document.addEventListener("mousedown", function (event) {
    const target = event.target;
    if (event.button === 0 && target instanceof Element && target.hasAttribute("data-shell-drag-region")) {
      post({ kind: "drag" });
    }
  });

  const shell = Object.freeze({
    invoke: function (name, args) {
      return request("invoke", { name: String(name), args: args === undefined ? {} : args });
    },
    listen: listen,
    currentWindow: Object.freeze({
      minimize: function () { return request("window", { action: "minimize" }); },
      close: function () { return request("window", { action: "close" }); },
    }),
  });
  if (webkit) Object.defineProperty(window, "__launcherShellReceive", { value: receive });
  else channel.addEventListener("message", function (event) { receive(JSON.parse(event.data)); });
  Object.defineProperty(window, "launcherShell", { value: shell, enumerable: true });
})();
)JS";

}  // namespace morvane::shell
