// Failures look and sound like failures: the status line's error look and assertive
// announcement, the news failure as an alert, and Play that keeps its advice by
// trying the update again after a failed check.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { fail, kLatestClientVersion } from "./helpers/fake-shell.mjs";
import { PageHarness } from "./helpers/harness.mjs";
import { kLauncherVersion } from "./helpers/launcher-version.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const kNoJar = "Client JAR not found. Click Play to download the client first";
const kWebsiteDown = "Failed to connect to the website";

// How the status line presents itself: its text, whether it has the error look, and
// how it is announced.
function statusLook(page) {
  return page.evaluate(() => {
    const status = document.getElementById("status");
    const style = getComputedStyle(status);
    return {
      text: status.textContent,
      error: status.classList.contains("status-error"),
      live: status.getAttribute("aria-live"),
      role: status.getAttribute("role"),
      colour: style.color,
    };
  });
}

describe("the status line", () => {
  const cases = [
    {
      name: "a failed check",
      handlers: { check_launcher_updates: () => fail(kWebsiteDown) },
      act: async () => {},
      text: "Update check failed - Ready to play anyway",
    },
    {
      name: "a failed launch",
      handlers: { launch_client: () => fail(kNoJar) },
      act: async (launcher) => launcher.page.click("#playButton"),
      text: `Launch failed: ${kNoJar}`,
    },
  ];
  for (const { name, handlers, act, text } of cases) {
    test(`shows ${name} as an error, announced at once, and the next step as progress`, async () => {
      const launcher = await harness.open({ handlers });
      try {
        await act(launcher);
        await launcher.waitForStatus(text);
        const { colour, ...look } = await statusLook(launcher.page);
        assert.deepEqual(look, { text, error: true, live: "assertive", role: "status" });
        // Ordinary text keeps the ordinary look and the polite announcement.
        await launcher.page.evaluate(() => document.getElementById("status").classList.remove("loading"));
        const ordinary = await launcher.page.evaluate(() => {
          const probe = document.createElement("p");
          probe.className = "status-text";
          document.querySelector(".status-section").append(probe);
          const colour = getComputedStyle(probe).color;
          probe.remove();
          return colour;
        });
        assert.notEqual(colour, ordinary, "the error reads in the same colour as progress");
      } finally {
        await launcher.close();
      }
    });
  }

  test("goes back to the ordinary look with the next step", async () => {
    const launcher = await harness.open({ handlers: { check_launcher_updates: () => fail(kWebsiteDown) } });
    try {
      await launcher.waitForStartup();
      launcher.backend.handlers.check_launcher_updates = {
        updateAvailable: false,
        currentVersion: kLauncherVersion,
        latestVersion: kLauncherVersion,
        mandatory: false,
      };
      await launcher.page.click("#checkUpdatesButton");
      await launcher.waitForStatus("All updates checked — Ready to play!");
      const look = await statusLook(launcher.page);
      assert.deepEqual([look.error, look.live], [false, "polite"]);
    } finally {
      await launcher.close();
    }
  });
});

describe("the news failure", () => {
  test("is an alert with a look of its own; no news is a plain note", async () => {
    for (const [fetchUpdates, expected] of [
      [() => fail(kWebsiteDown), { text: "Failed to load updates", role: "alert", error: true }],
      [{ success: true, updates: [] }, { text: "No updates available", role: null, error: false }],
    ]) {
      const launcher = await harness.open({ handlers: { fetch_updates: fetchUpdates } });
      try {
        await launcher.waitForStartup();
        const shown = await launcher.page.locator(".update-cards > p").evaluate((message) => ({
          text: message.textContent,
          role: message.getAttribute("role"),
          error: message.classList.contains("updates-error"),
        }));
        assert.deepEqual(shown, expected);
      } finally {
        await launcher.close();
      }
    }
  });
});

describe("Play after a failed check", () => {
  test("runs the check again first, and launches once it has downloaded the client", async () => {
    let websiteUp = false;
    const launcher = await harness.open({
      handlers: {
        check_launcher_updates: () =>
          websiteUp
            ? { updateAvailable: false, currentVersion: kLauncherVersion, latestVersion: kLauncherVersion, mandatory: false }
            : fail(kWebsiteDown),
        check_for_updates: { updateAvailable: true, version: kLatestClientVersion },
      },
    });
    const { page } = launcher;
    try {
      await launcher.waitForStartup();
      assert.equal(await launcher.text("#status"), "Update check failed - Ready to play anyway");
      assert.equal(launcher.callsOf("download_update").length, 0);
      websiteUp = true;
      await page.click("#playButton");
      await launcher.waitForCall("launch_client");
      const order = launcher.commandNames().filter((name) => ["download_update", "launch_client"].includes(name));
      assert.deepEqual(order, ["download_update", "launch_client"]);
      await launcher.waitForStatus("Client launched successfully");
      // A check that succeeded leaves Play as it is.
      await launcher.waitForStatus("Ready to play!");
      const checks = launcher.callsOf("check_launcher_updates").length;
      await page.click("#playButton");
      await launcher.waitForCall("launch_client", 2);
      assert.equal(launcher.callsOf("check_launcher_updates").length, checks);
    } finally {
      await launcher.close();
    }
  });
});
