// One browser per test file, a fresh context per test, the built page on loopback.
import { chromium } from "playwright-core";

import { FakeBackend, installBridge } from "./fake-shell.mjs";
import { startStaticServer } from "./static-server.mjs";

export const kChromiumArgs = [
  "--headless",
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];

// Every wait has a budget so that a broken page fails the test instead of hanging it.
export const kWaitBudgetMs = 15_000;

// Runs in the page: keeps every text the status line is given, in order.
function recordStatusHistory() {
  const history = [];
  Object.defineProperty(window, "__statusHistory", { value: history });
  new MutationObserver((records) => {
    for (const record of records) {
      if (record.target.id !== "status") continue;
      for (const node of record.addedNodes) history.push(node.textContent);
      if (record.addedNodes.length === 0 && record.removedNodes.length > 0) history.push("");
    }
  }).observe(document, { subtree: true, childList: true });
}

export class PageHarness {
  async start() {
    this.server = await startStaticServer();
    this.browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      // Playwright gives every launch a fresh temporary profile of its own.
      args: kChromiumArgs,
      timeout: 60_000,
    });
    return this;
  }

  // options.bridge false opens the page as a plain browser would (preview mode);
  // options.backend answers the bridge (default: a FakeBackend of options.handlers);
  // options.clock installs a paused test clock before the page's script runs;
  // options.initScript runs in the page before it, e.g. to seed local storage;
  // options.contextOptions adds browser context options (e.g. reducedMotion).
  async open(options = {}) {
    const context = await this.browser.newContext({ viewport: { width: 1280, height: 720 }, ...options.contextOptions });
    const page = await context.newPage();
    const launcher = new LauncherPage(page, context);
    if (options.clock) {
      // Paused: the page's timers fire only when the test moves the clock on.
      const start = Date.parse("2025-06-01T12:00:00.000Z");
      await page.clock.install({ time: start });
      await page.clock.pauseAt(start + 1000);
    }
    await page.addInitScript(recordStatusHistory);
    if (options.initScript) await page.addInitScript(options.initScript);
    if (options.bridge !== false) {
      launcher.backend = options.backend ?? new FakeBackend(options.handlers);
      await launcher.connectBackend();
    }
    await page.goto(`${this.server.origin}/`);
    return launcher;
  }

  async stop() {
    await this.browser?.close();
    await this.server?.close();
  }
}

export class LauncherPage {
  constructor(page, context) {
    this.page = page;
    this.context = context;
    this.calls = [];
    this.console = [];
    this.pageErrors = [];
    page.on("console", (message) => this.console.push({ type: message.type(), text: message.text() }));
    page.on("pageerror", (error) => this.pageErrors.push(error));
  }

  async connectBackend() {
    await this.page.exposeFunction("__fakeShellInvoke", async (name, args) => {
      this.calls.push({ name, args });
      return this.backend.invoke(name, args);
    });
    this.backend.onEvent((event, payload) => this.emit(event, payload).catch(() => {}));
    await this.page.addInitScript(installBridge);
  }

  // Sends an event as the native side would.
  async emit(event, payload) {
    await this.page.evaluate(([name, data]) => window.__fakeShellEmit(name, data), [event, payload]);
  }

  callsOf(name) {
    return this.calls.filter((call) => call.name === name);
  }

  commandNames() {
    return this.calls.map((call) => call.name);
  }

  async waitForCall(name, count = 1) {
    const deadline = Date.now() + kWaitBudgetMs;
    while (this.callsOf(name).length < count) {
      if (Date.now() > deadline) throw new Error(`no call ${count} of ${name}; calls: ${this.commandNames()}`);
      await new Promise((tick) => setTimeout(tick, 20));
    }
    return this.callsOf(name)[count - 1];
  }

  // The log lines the page wrote through write_log, without their time and level.
  loggedMessages() {
    return this.callsOf("write_log").map((call) => call.args.message.replace(/^\[[^\]]*\] \[[A-Z]+\] /, ""));
  }

  async text(selector) {
    return this.page.locator(selector).textContent();
  }

  async waitForText(selector, expected, timeout = kWaitBudgetMs) {
    await this.page.waitForFunction(
      ([target, text]) => document.querySelector(target)?.textContent === text,
      [selector, expected],
      { timeout, polling: 20 },
    ).catch(async (error) => {
      const actual = await this.text(selector).catch(() => "(missing)");
      throw new Error(`${selector} never read ${JSON.stringify(expected)}; it reads ${JSON.stringify(actual)}`, {
        cause: error,
      });
    });
  }

  async waitForStatus(expected, timeout = kWaitBudgetMs) {
    await this.waitForText("#status", expected, timeout);
  }

  // Waits until the start-up sequence has written its last line.
  async waitForStartup() {
    const deadline = Date.now() + kWaitBudgetMs;
    while (!this.loggedMessages().includes("=== Launcher Initialization Complete ===")) {
      if (Date.now() > deadline) throw new Error(`start-up did not complete; calls: ${this.commandNames()}`);
      await new Promise((tick) => setTimeout(tick, 20));
    }
  }

  // Every text the status line showed since the page loaded.
  async statusHistory() {
    return this.page.evaluate(() => [...window.__statusHistory]);
  }

  async isDisabled(selector) {
    return this.page.locator(selector).isDisabled();
  }

  async close() {
    await this.context.close();
    await this.backend?.close();
  }
}
