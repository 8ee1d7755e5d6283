// Long texts, malformed answers and odd figures from the native side: the page wraps
// what is long, skips what it cannot use, shows figures it can stand behind, and
// always finishes its start-up.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { deferred, fail, kLatestClientVersion } from "./helpers/fake-shell.mjs";
import { PageHarness } from "./helpers/harness.mjs";
import { kLauncherVersion } from "./helpers/launcher-version.mjs";
import { answerDialog, character, keepTrafficOnLoopback } from "./shared-steps.mjs";

keepTrafficOnLoopback();
const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

// An address or path with no place to break it.
const kUnbroken = `/home/player/.local/share/MorvaneLauncher/${"x".repeat(500)}`;

async function panelOverflow(launcher, selector) {
  return launcher.page.locator(selector).evaluate((panel) => panel.scrollWidth - panel.clientWidth);
}

describe("long texts", () => {
  test("status, download details and alerts wrap inside their panels", async () => {
    const download = deferred();
    const launcher = await harness.open({
      handlers: {
        check_launcher_updates: { updateAvailable: true, currentVersion: kLauncherVersion, latestVersion: "1.5.0", mandatory: true },
        download_launcher_update: () => fail(`Failed to save installer: ${kUnbroken}`),
        check_for_updates: { updateAvailable: true, version: kLatestClientVersion },
        download_update: () => download.promise,
        launch_client: () => fail(`Client not found: ${kUnbroken}`),
      },
    });
    try {
      await launcher.waitForText("#alertModalTitle", "Launcher Update Warning");
      assert.equal(await panelOverflow(launcher, ".alert-modal-content .modal-body"), 0, "alert");
      const messageRight = await launcher.page.evaluate(() => {
        const message = document.getElementById("alertModalMessage").getBoundingClientRect();
        return message.right <= document.querySelector(".alert-modal-content").getBoundingClientRect().right;
      });
      assert.equal(messageRight, true);
      await launcher.page.click("#alertOkBtn");

      await launcher.waitForCall("download_update");
      await launcher.emit("download-progress", { percentage: 10, speed: 1, eta: 9, label: `Downloading ${kUnbroken}` });
      assert.equal(await panelOverflow(launcher, ".sidebar-panel"), 0, "download details");
      download.resolve(null);
      await launcher.waitForStartup();

      await launcher.page.click("#playButton");
      await launcher.waitForStatus(`Launch failed: Client not found: ${kUnbroken}`);
      assert.equal(await panelOverflow(launcher, ".sidebar-panel"), 0, "status line");
    } finally {
      await launcher.close();
    }
  });
});

describe("malformed answers", () => {
  test("null settings, null characters and null news items are skipped and the start-up ends", async () => {
    const launcher = await harness.open({
      handlers: {
        get_config: null,
        get_characters: [
          null,
          character("1", "Aldric"),
          7,
          { username: "Nobody" },
          { id: "3", username: "" },
          character("2", "Bryn", { quickLaunch: true }),
        ],
        fetch_updates: {
          success: true,
          updates: [null, { title: "Storm season", slug: "storm-season", date: "2025-05-30T10:00:00Z" }, "news"],
        },
      },
    });
    const { page } = launcher;
    try {
      await launcher.waitForStartup();
      assert.deepEqual(launcher.pageErrors, []);
      assert.equal(await launcher.text("#status"), "Ready to play!");
      assert.deepEqual(
        await page.evaluate(() => ({
          closeOnLaunch: document.getElementById("closeOnLaunch").checked,
          closeDelay: document.getElementById("closeDelay").value,
          shown: document.getElementById("closeDelayValue").textContent,
        })),
        { closeOnLaunch: false, closeDelay: "5", shown: "5" },
      );
      assert.deepEqual(await page.locator("#characterSelect option").allTextContents(), [
        "Aldric",
        "Bryn (Quick Launch)",
      ]);
      assert.deepEqual(await page.locator(".update-card h4").allTextContents(), ["Storm season"]);
      const messages = launcher.loggedMessages();
      for (const line of [
        "Skipped character entry 0: not an object",
        "Skipped character entry 2: not an object",
        "Skipped character entry 3: no usable id",
        "Skipped character entry 4: no usable username",
        "Skipped news item 0: not an object (null)",
        'Skipped news item 2: not an object ("news")',
        "Successfully got data. Updates count: 3",
        "Rendering 1 update cards",
      ]) {
        assert.ok(messages.includes(line), line);
      }

      // The defaults are what the page works with and what it saves.
      await page.click("#settingsButton");
      await page.click("#saveSettings");
      await launcher.waitForCall("save_config");
      assert.deepEqual(launcher.callsOf("save_config")[0].args.config, {
        closeOnLaunch: false,
        autoUpdate: true,
        closeDelay: 5,
      });
    } finally {
      await launcher.close();
    }
  });

  test("− and ✕ work from the first moment, before the settings have answered", async () => {
    const settings = deferred();
    const launcher = await harness.open({ handlers: { get_config: () => settings.promise } });
    try {
      await launcher.waitForCall("get_config");
      await launcher.page.click("#minimize");
      await launcher.page.click("#close");
      await launcher.waitForCall("window:close");
      assert.equal(launcher.callsOf("window:minimize").length, 1);
      settings.resolve({ closeOnLaunch: false, autoUpdate: true, closeDelay: 5 });
      await launcher.waitForStartup();
      // Wired once: the start-up does not add a second handler.
      await launcher.page.click("#close");
      await launcher.waitForCall("window:close", 2);
      assert.equal(launcher.callsOf("window:close").length, 2);
    } finally {
      await launcher.close();
    }
  });
});

describe("odd figures", () => {
  test("percent to one decimal; unusable speeds and times left out; a label that is not text", async () => {
    const launcher = await harness.open();
    try {
      await launcher.waitForStartup();
      const cases = [
        [{ percentage: 33.3333, speed: 812.5, eta: 7, label: "Client" }, "33.3%", "Client — 33.3% · 812.5 KB/s · ETA 7s"],
        [{ percentage: 50, speed: -3, eta: Number.NaN, label: 42 }, "50%", "Downloading... — 50%"],
        [{ percentage: 12, speed: Infinity, eta: -1, label: "" }, "12%", "Downloading... — 12%"],
        [{ percentage: 10, speed: 5, eta: Infinity, label: ["a"] }, "10%", "Downloading... — 10% · 5 KB/s"],
        [{ percentage: 99.96, speed: "fast", eta: 2, label: "Cache" }, "100%", "Cache — 100% · ETA 2s"],
        [{ percentage: Number.NaN, speed: -2, label: {} }, "0%", "Downloading..."],
        [{ percentage: 0, speed: 3.5, label: "Cache" }, "0%", "Cache — 3.5 KB/s"],
      ];
      for (const [payload, width, details] of cases) {
        await launcher.page.evaluate((data) => window.__fakeShellEmit("download-progress", data), payload);
        const shown = await launcher.page.evaluate(() => [
          document.getElementById("progressFill").style.width,
          document.getElementById("progressDetails").textContent,
        ]);
        assert.deepEqual(shown, [width, details], JSON.stringify(payload));
      }
      assert.deepEqual(launcher.pageErrors, []);
    } finally {
      await launcher.close();
    }
  });

  for (const closeDelay of [2.5, "3", -1]) {
    test(`a close delay of ${JSON.stringify(closeDelay)} counts down from the default 5`, async () => {
      const launcher = await harness.open({
        clock: true,
        handlers: { get_config: { closeOnLaunch: true, autoUpdate: true, closeDelay } },
      });
      try {
        await launcher.waitForStartup();
        assert.equal(await launcher.text("#closeDelayValue"), "5");
        await launcher.page.click("#playButton");
        await launcher.waitForStatus("Closing in 5 seconds...");
        await launcher.page.clock.runFor(4999);
        assert.equal(await launcher.text("#status"), "Closing in 1 seconds...");
        assert.equal(launcher.callsOf("window:close").length, 0);
        await launcher.page.clock.runFor(1);
        await launcher.waitForCall("window:close");
      } finally {
        await launcher.close();
      }
    });
  }

  test("numeric character ids: Play starts the character the selector shows", async () => {
    const launcher = await harness.open({
      handlers: {
        get_characters: [
          { id: 1700000000001, username: "Aldric", passwordHash: "a-pass", quickLaunch: false, createdAt: "" },
          { id: 1700000000002, username: "Bryn", passwordHash: "b-pass", quickLaunch: false, createdAt: "" },
        ],
      },
    });
    try {
      await launcher.waitForStartup();
      await launcher.page.selectOption("#characterSelect", "1700000000002");
      await launcher.page.click("#playButton");
      await launcher.waitForCall("launch_client");
      assert.deepEqual(launcher.callsOf("launch_client")[0].args, { username: "Bryn", password: "b-pass" });

      // Deleting by the row's id works too.
      await launcher.page.click("#characterManagement");
      await launcher.page.click('.delete-btn[data-id="1700000000001"]');
      await answerDialog(launcher);
      assert.deepEqual(await launcher.page.locator(".character-username").allTextContents(), ["Bryn"]);
      assert.deepEqual(launcher.pageErrors, []);
    } finally {
      await launcher.close();
    }
  });
});
