// A stand-in for the window shell's bridge. The page sees window.launcherShell as
// the shell injects it; every call crosses to node, where a backend answers it: a
// scripted table of handlers (FakeBackend) or the real native side (relay.mjs).
import { kLauncherVersion } from "./launcher-version.mjs";

// Runs in the page before any of its scripts.
export function installBridge() {
  const listeners = new Map();
  let nextKey = 1;
  async function call(name, args) {
    const answer = await window.__fakeShellInvoke(name, args);
    if (Object.prototype.hasOwnProperty.call(answer, "error")) throw answer.error;
    return answer.ok;
  }
  function listen(event, handler) {
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, new Map());
    const key = nextKey++;
    listeners.get(name).set(key, handler);
    return Promise.resolve(() => listeners.get(name).delete(key));
  }
  Object.defineProperty(window, "__fakeShellEmit", {
    value: (event, payload) => {
      for (const handler of Array.from(listeners.get(event)?.values() ?? [])) handler({ event, payload });
    },
  });
  const shell = Object.freeze({
    invoke: (name, args) => call(String(name), args === undefined ? {} : args),
    listen,
    currentWindow: Object.freeze({
      minimize: () => call("window:minimize", {}),
      close: () => call("window:close", {}),
    }),
  });
  Object.defineProperty(window, "launcherShell", { value: shell, enumerable: true });
}

// A command failure: the text the page receives as the rejection.
export class CommandError extends Error {}

export function fail(text) {
  throw new CommandError(text);
}

// An answer the test releases when it wants to.
export function deferred() {
  let resolve;
  let reject;
  const promise = new Promise((ok, no) => {
    resolve = ok;
    reject = no;
  });
  return { promise, resolve, reject };
}

export const kLatestClientVersion = "2025.06.1";

// A launcher with nothing to update and an empty store.
export function defaultHandlers() {
  return {
    write_log: null,
    get_config: () => ({ closeOnLaunch: false, autoUpdate: true, closeDelay: 5 }),
    save_config: null,
    get_characters: () => [],
    save_characters: null,
    fetch_updates: () => ({ success: true, updates: [] }),
    open_url: null,
    get_launcher_version: kLauncherVersion,
    check_launcher_updates: () => ({
      updateAvailable: false,
      currentVersion: kLauncherVersion,
      latestVersion: kLauncherVersion,
      mandatory: false,
    }),
    check_for_updates: () => ({ updateAvailable: false, version: kLatestClientVersion }),
    check_cache_updates: () => ({ updateAvailable: false, currentVersion: "7", latestVersion: "7" }),
    download_update: null,
    download_cache: null,
    launch_client: null,
    launch_quick_play: null,
    "window:minimize": null,
    "window:close": null,
  };
}

// Answers from a table: a value answers as is, a function is called with the
// arguments (and may return a promise, or throw through fail()).
export class FakeBackend {
  constructor(handlers = {}) {
    this.handlers = { ...defaultHandlers(), ...handlers };
  }

  async invoke(name, args) {
    if (!Object.prototype.hasOwnProperty.call(this.handlers, name)) {
      return { error: `command ${name} not found` };
    }
    const handler = this.handlers[name];
    try {
      const value = typeof handler === "function" ? await handler(args) : handler;
      return { ok: value === undefined ? null : value };
    } catch (error) {
      return { error: error instanceof Error ? error.message : String(error) };
    }
  }

  onEvent() {}

  async close() {}
}
