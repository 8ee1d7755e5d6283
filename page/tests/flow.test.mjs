// Start-up, the update check and its states, as the page drives a scripted bridge.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { deferred, fail, kLatestClientVersion } from "./helpers/fake-shell.mjs";
import { PageHarness } from "./helpers/harness.mjs";
import { kLauncherVersion } from "./helpers/launcher-version.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const kUpToDate = { updateAvailable: false, currentVersion: kLauncherVersion, latestVersion: kLauncherVersion, mandatory: false };
const kClientUpdate = {
  updateAvailable: true,
  currentVersion: null,
  version: kLatestClientVersion,
  file: { os: "standalone", version: kLatestClientVersion, size: 4096, hash: "ab".repeat(32) },
};

function launcherUpdate(mandatory) {
  return { updateAvailable: true, currentVersion: kLauncherVersion, latestVersion: "1.5.0", mandatory };
}

describe("start-up", () => {
  test("runs its steps in order, logs them and ends ready to play", async () => {
    const launcher = await harness.open();
    try {
      await launcher.waitForStartup();
      assert.deepEqual(launcher.loggedMessages().slice(0, 10), [
        "=== Morvane Launcher Starting ===",
        "Window shell bridge available: true",
        `User Agent: ${await launcher.page.evaluate(() => navigator.userAgent)}`,
        "Loading configuration...",
        "Loading characters...",
        "Setting up event listeners...",
        "Fetching recent updates...",
        "Starting fetchRecentUpdates()",
        launcher.loggedMessages()[8],
        launcher.loggedMessages()[9],
      ]);
      const messages = launcher.loggedMessages();
      const tail = messages.slice(messages.indexOf("Checking for launcher updates..."));
      assert.deepEqual(tail, [
        "Checking for launcher updates...",
        `Launcher up to date or no valid package (local=${kLauncherVersion}, remote=${kLauncherVersion})`,
        "=== Launcher Initialization Complete ===",
      ]);
      for (const { args } of launcher.callsOf("write_log")) {
        assert.match(args.message, /^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z\] \[(INFO|ERROR)\] /);
      }
      const commands = launcher.commandNames().filter((name) => name !== "write_log");
      assert.deepEqual(commands, [
        "get_config",
        "get_characters",
        "fetch_updates",
        "get_launcher_version",
        "check_launcher_updates",
        "check_for_updates",
        "check_cache_updates",
      ]);
      assert.deepEqual(await launcher.statusHistory(), [
        "Initializing...",
        "Checking for updates...",
        "Checking for launcher updates...",
        "Checking for client updates...",
        "Checking for cache updates...",
        "Ready to play!",
      ]);
      assert.equal(await launcher.isDisabled("#playButton"), false);
      assert.equal(await launcher.text("#versionText"), `Launcher v${kLauncherVersion} · Client ${kLatestClientVersion}`);
      assert.equal(await launcher.text("#checkUpdatesButton"), "Check for Updates");
      assert.equal(await launcher.isDisabled("#checkUpdatesButton"), false);
      assert.equal(await launcher.page.locator("#status.loading").count(), 0);
      assert.equal(await launcher.page.locator("#minimize").isVisible(), true);
      assert.equal(await launcher.page.locator("#close").isVisible(), true);
      assert.deepEqual(launcher.pageErrors, []);
    } finally {
      await launcher.close();
    }
  });

  test("with the website unreachable the client and cache steps are skipped", async () => {
    const unreachable = "Failed to fetch launcher metadata: Could not connect to server";
    const launcher = await harness.open({
      handlers: {
        fetch_updates: () => fail("Request failed: Could not connect to server"),
        check_launcher_updates: () => fail(unreachable),
        get_launcher_version: () => fail("no version"),
      },
    });
    try {
      await launcher.waitForStartup();
      assert.equal(await launcher.text("#status"), "Update check failed - Ready to play anyway");
      assert.equal(await launcher.isDisabled("#playButton"), false);
      assert.equal(launcher.callsOf("check_for_updates").length, 0);
      assert.equal(launcher.callsOf("check_cache_updates").length, 0);
      assert.equal(await launcher.text(".update-cards"), "Failed to load updates");
      assert.equal(await launcher.text("#versionText"), `Launcher v${kLauncherVersion}`);
      assert.equal(await launcher.page.locator("#status.loading").count(), 0);
      assert.ok(launcher.console.some((line) => line.type === "error" && line.text.includes(unreachable)));
    } finally {
      await launcher.close();
    }
  });

  test("a check result that is not an object fails the check", async () => {
    const launcher = await harness.open({ handlers: { check_for_updates: "2025.06.1" } });
    try {
      await launcher.waitForStartup();
      assert.equal(await launcher.text("#status"), "Update check failed - Ready to play anyway");
      assert.equal(launcher.callsOf("check_cache_updates").length, 0);
    } finally {
      await launcher.close();
    }
  });
});

describe("launcher update", () => {
  test("a failed mandatory update warns, then the client and cache still run", async () => {
    const error = "Download failed: HTTP 404 Not Found from https://cdn.morvane.example/launcher/setup.exe";
    const launcher = await harness.open({
      handlers: {
        check_launcher_updates: launcherUpdate(true),
        download_launcher_update: () => fail(error),
      },
    });
    try {
      await launcher.waitForText("#alertModalTitle", "Launcher Update Warning");
      assert.equal(await launcher.page.locator("#customAlertModal.active").count(), 1);
      assert.equal(
        await launcher.page.locator("#alertModalMessage").evaluate((node) => node.textContent),
        `A launcher update (v1.5.0) could not be installed.\n\n${error}\n\nContinuing with game client update.`,
      );
      assert.equal(await launcher.page.locator("#alertCancelBtn").isVisible(), false);
      assert.equal(await launcher.text("#status"), "Launcher update failed — continuing with client update...");
      assert.equal(await launcher.page.locator("#progressContainer").isVisible(), false);
      assert.equal(launcher.callsOf("check_for_updates").length, 0);
      assert.deepEqual(launcher.callsOf("download_launcher_update")[0].args, { updateInfo: launcherUpdate(true) });
      assert.ok(launcher.callsOf("write_log").some(({ args }) => args.message.endsWith(`[ERROR] Launcher update failed: ${error}`)));

      await launcher.page.click("#alertOkBtn");
      await launcher.waitForStartup();
      assert.equal(await launcher.page.locator("#customAlertModal.active").count(), 0);
      assert.equal(launcher.callsOf("check_for_updates").length, 1);
      assert.equal(launcher.callsOf("check_cache_updates").length, 1);
      assert.equal(await launcher.text("#status"), "Ready to play!");
      assert.deepEqual((await launcher.statusHistory()).slice(3, 5), [
        "Updating launcher to v1.5.0...",
        "Launcher update failed — continuing with client update...",
      ]);
    } finally {
      await launcher.close();
    }
  });

  test("a failed optional update is skipped without a dialog", async () => {
    const launcher = await harness.open({
      handlers: {
        check_launcher_updates: launcherUpdate(false),
        download_launcher_update: () => fail("Installer signature is not valid"),
      },
    });
    try {
      await launcher.waitForStartup();
      assert.deepEqual((await launcher.statusHistory()).slice(3, 6), [
        "Updating launcher to v1.5.0...",
        "Launcher update skipped — checking game files...",
        "Checking for client updates...",
      ]);
      assert.equal(await launcher.page.locator(".modal.active").count(), 0);
    } finally {
      await launcher.close();
    }
  });

  test("an optional update the package system did not install tells the player what to run", async () => {
    const error =
      "The launcher update was not installed: permission to install it was not given. To update it yourself, " +
      "run: sudo apt-get update && sudo apt-get install --only-upgrade morvane-launcher";
    const launcher = await harness.open({
      handlers: {
        check_launcher_updates: launcherUpdate(false),
        download_launcher_update: () => fail(error),
      },
    });
    try {
      await launcher.waitForText("#alertModalTitle", "Launcher Update Warning");
      assert.equal(
        await launcher.page.locator("#alertModalMessage").evaluate((node) => node.textContent),
        `A launcher update (v1.5.0) could not be installed.\n\n${error}\n\nContinuing with game client update.`,
      );
      await launcher.page.click("#alertOkBtn");
      await launcher.waitForStartup();
      assert.equal(launcher.callsOf("check_for_updates").length, 1);
      assert.equal(await launcher.text("#status"), "Ready to play!");
    } finally {
      await launcher.close();
    }
  });

  test("an installing update leaves the page waiting for the launcher to end", async () => {
    const installing = deferred();
    const launcher = await harness.open({
      handlers: {
        check_launcher_updates: launcherUpdate(false),
        download_launcher_update: () => installing.promise,
      },
    });
    try {
      await launcher.waitForCall("download_launcher_update");
      await launcher.waitForStatus("Updating launcher to v1.5.0...");
      assert.equal(await launcher.page.locator("#progressContainer").isVisible(), true);
      assert.equal(await launcher.isDisabled("#playButton"), true);
      assert.equal(launcher.callsOf("check_for_updates").length, 0);
    } finally {
      await launcher.close();
    }
  });
});

describe("client download", () => {
  test("progress events fill the bar while the download runs", async () => {
    const download = deferred();
    const launcher = await harness.open({
      handlers: { check_for_updates: kClientUpdate, download_update: () => download.promise },
    });
    try {
      const call = await launcher.waitForCall("download_update");
      assert.deepEqual(call.args, { updateInfo: kClientUpdate });
      await launcher.waitForStatus("Downloading update...");
      assert.equal(await launcher.page.locator("#progressContainer").isVisible(), true);
      assert.equal(await launcher.isDisabled("#playButton"), true);

      await launcher.emit("download-progress", { percentage: 42, speed: 1536.5, eta: 7, label: "Downloading client update..." });
      assert.equal(await launcher.page.locator("#progressFill").evaluate((node) => node.style.width), "42%");
      assert.equal(await launcher.page.locator("#progressFill.has-progress").count(), 1);
      assert.equal(await launcher.text("#progressDetails"), "Downloading client update... — 42% · 1536.5 KB/s · ETA 7s");
      await launcher.emit("download-progress", { percentage: 100, speed: 2048, eta: 0, label: "Downloading client update..." });
      assert.equal(await launcher.text("#progressDetails"), "Downloading client update... — 100% · 2048 KB/s · ETA 0s");

      download.resolve(null);
      await launcher.waitForStartup();
      assert.equal(await launcher.page.locator("#progressContainer").isVisible(), false);
      assert.equal(await launcher.text("#progressDetails"), "");
      assert.deepEqual((await launcher.statusHistory()).slice(4), [
        "Downloading update...",
        "Update complete - Ready to play!",
        "Checking for cache updates...",
        "Ready to play!",
      ]);
    } finally {
      await launcher.close();
    }
  });

  test("Play is enabled as soon as the client is in, while the cache step still runs", async () => {
    const cacheCheck = deferred();
    const launcher = await harness.open({
      handlers: { check_for_updates: kClientUpdate, check_cache_updates: () => cacheCheck.promise },
    });
    try {
      await launcher.waitForCall("check_cache_updates");
      assert.equal(await launcher.isDisabled("#playButton"), false);
      cacheCheck.resolve({ updateAvailable: false, currentVersion: "7", latestVersion: "7" });
      await launcher.waitForStartup();
    } finally {
      await launcher.close();
    }
  });

  test("a failed download shows its error and the check goes on", async () => {
    const error = "Download failed integrity check. Expected hash aa, got bb. Try again or contact support.";
    const launcher = await harness.open({
      handlers: { check_for_updates: kClientUpdate, download_update: () => fail(error) },
    });
    try {
      await launcher.waitForStartup();
      assert.deepEqual((await launcher.statusHistory()).slice(4), [
        "Downloading update...",
        `Download failed: ${error}`,
        "Checking for cache updates...",
        "Ready to play!",
      ]);
      assert.equal(await launcher.isDisabled("#playButton"), false);
      assert.equal(await launcher.page.locator("#progressContainer").isVisible(), false);
    } finally {
      await launcher.close();
    }
  });

  test("cache failures are written to the console only", async () => {
    const launcher = await harness.open({
      handlers: {
        check_cache_updates: { updateAvailable: true, currentVersion: "6", latestVersion: "7" },
        download_cache: () => fail("Failed to extract cache: bad entry"),
      },
    });
    try {
      await launcher.waitForStartup();
      assert.deepEqual((await launcher.statusHistory()).slice(4), [
        "Checking for cache updates...",
        "Downloading game cache...",
        "Ready to play!",
      ]);
      assert.ok(launcher.console.some((line) => line.text.includes("Cache update skipped:")));
      assert.equal(await launcher.page.locator("#progressContainer").isVisible(), false);
    } finally {
      await launcher.close();
    }
  });
});

describe("manual check", () => {
  test("a second check while one runs only changes the status", async () => {
    const clientCheck = deferred();
    const launcher = await harness.open({ handlers: { check_for_updates: () => clientCheck.promise } });
    try {
      await launcher.waitForCall("check_for_updates");
      await launcher.page.evaluate(() => document.getElementById("contextRefresh").click());
      assert.equal(await launcher.text("#status"), "Update check already in progress...");
      assert.equal(launcher.callsOf("check_launcher_updates").length, 1);
      assert.equal(await launcher.isDisabled("#playButton"), true);
      assert.equal(await launcher.text("#checkUpdatesButton"), "Checking...");
      assert.equal(await launcher.isDisabled("#checkUpdatesButton"), true);
      assert.equal(await launcher.page.locator("#status.loading").count(), 1);

      clientCheck.resolve({ updateAvailable: false, version: kLatestClientVersion });
      await launcher.waitForStartup();
      assert.equal(await launcher.text("#status"), "Ready to play!");
    } finally {
      await launcher.close();
    }
  });

  test("the button runs a manual check with its own texts", async () => {
    const launcher = await harness.open();
    try {
      await launcher.waitForStartup();
      const before = (await launcher.statusHistory()).length;
      await launcher.page.click("#checkUpdatesButton");
      await launcher.waitForStatus("All updates checked — Ready to play!");
      assert.deepEqual((await launcher.statusHistory()).slice(before), [
        "Manual update check...",
        "Checking for launcher updates...",
        `Launcher v${kLauncherVersion} is up to date`,
        "Checking for client updates...",
        "Checking for cache updates...",
        "All updates checked — Ready to play!",
      ]);
      assert.equal(launcher.callsOf("check_launcher_updates").length, 2);
    } finally {
      await launcher.close();
    }
  });
});
