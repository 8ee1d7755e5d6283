// The settings dialog: what its controls show, and what Save, Cancel, Reset, ✕ and
// the backdrop do to the controls, the page's settings and the store.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { character, isActive } from "./shared-steps.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

async function openWithStored(config, handlers = {}) {
  let stored = { autoUpdate: true, ...config };
  const launcher = await harness.open({
    handlers: {
      get_config: () => ({ ...stored }),
      save_config: ({ config: next }) => {
        stored = next;
      },
      ...handlers,
    },
  });
  await launcher.waitForStartup();
  await launcher.page.click("#settingsButton");
  assert.equal(await isActive(launcher, "settingsModal"), true);
  return launcher;
}

function controls(launcher) {
  return launcher.page.evaluate(() => ({
    closeOnLaunch: document.getElementById("closeOnLaunch").checked,
    slider: document.getElementById("closeDelay").value,
    shown: document.getElementById("closeDelayValue").textContent,
  }));
}

describe("settings dialog", () => {
  test("a stored delay of 30 rests the slider at 15, shows 30, and Save stores 15", async () => {
    const launcher = await openWithStored({ closeOnLaunch: true, closeDelay: 30 });
    try {
      assert.deepEqual(await controls(launcher), { closeOnLaunch: true, slider: "15", shown: "30" });
      await launcher.page.click("#saveSettings");
      const saved = await launcher.waitForCall("save_config");
      assert.deepEqual(saved.args, { config: { closeOnLaunch: true, autoUpdate: true, closeDelay: 15 } });
      assert.equal(await isActive(launcher, "settingsModal"), false);
      assert.equal(launcher.console.some((line) => line.text.startsWith("Config saved:")), true);
    } finally {
      await launcher.close();
    }
  });

  test("Reset then Cancel restores the stored settings; nothing is saved", async () => {
    const launcher = await openWithStored({ closeOnLaunch: true, closeDelay: 9 });
    try {
      await launcher.page.click("#resetSettings");
      assert.deepEqual(await controls(launcher), { closeOnLaunch: false, slider: "5", shown: "5" });
      assert.equal(await isActive(launcher, "settingsModal"), true);
      await launcher.page.click("#cancelSettings");
      assert.equal(await isActive(launcher, "settingsModal"), false);
      await launcher.waitForCall("get_config", 2);
      await launcher.page.waitForFunction(() => document.getElementById("closeDelayValue").textContent === "9");
      assert.deepEqual(await controls(launcher), { closeOnLaunch: true, slider: "9", shown: "9" });
      assert.equal(launcher.callsOf("save_config").length, 0);
    } finally {
      await launcher.close();
    }
  });

  test("Reset then ✕ keeps the reset controls but not the settings; a later Save stores them", async () => {
    const launcher = await openWithStored(
      { closeOnLaunch: true, closeDelay: 9 },
      { get_characters: () => [character("1", "Aldric")] },
    );
    const page = launcher.page;
    try {
      await page.click("#resetSettings");
      await page.click("#closeSettings");
      assert.equal(await isActive(launcher, "settingsModal"), false);
      assert.equal(launcher.callsOf("get_config").length, 1);
      // The page still acts on the stored settings: close on launch after 9 seconds.
      await page.click("#playButton");
      await launcher.waitForStatus("Closing in 9 seconds...");

      await page.click("#settingsButton");
      assert.deepEqual(await controls(launcher), { closeOnLaunch: false, slider: "5", shown: "5" });
      await page.click("#saveSettings");
      const saved = await launcher.waitForCall("save_config");
      assert.deepEqual(saved.args.config, { closeOnLaunch: false, autoUpdate: true, closeDelay: 5 });
    } finally {
      await launcher.close();
    }
  });

  test("slider steps, tabs, the backdrop, and a failed save that still closes", async () => {
    const launcher = await openWithStored(
      { closeOnLaunch: false, closeDelay: 5 },
      {
        save_config: () => {
          throw new Error("Access is denied. (os error 5)");
        },
      },
    );
    const page = launcher.page;
    try {
      const slider = page.locator("#closeDelay");
      assert.deepEqual(
        await slider.evaluate((node) => [node.min, node.max, node.step]),
        ["2", "15", "1"],
      );
      await slider.focus();
      const shown = [];
      for (const key of ["ArrowRight", "ArrowRight", "Home", "End"]) {
        await page.keyboard.press(key);
        shown.push(await launcher.text("#closeDelayValue"));
      }
      assert.deepEqual(shown, ["6", "7", "2", "15"]);

      const activeTab = () =>
        page.evaluate(() => [
          document.querySelector(".settings-tab.active").dataset.tab,
          document.querySelector(".settings-tab-content.active").id,
          document.querySelectorAll(".settings-tab.active, .settings-tab-content.active").length,
        ]);
      assert.deepEqual(await activeTab(), ["general", "generalTab", 2]);
      await page.click(".settings-tab[data-tab='whats-new']");
      assert.deepEqual(await activeTab(), ["whats-new", "whatsNewTab", 2]);
      assert.equal(await page.locator("#generalTab").isHidden(), true);
      assert.equal(await page.locator("#updatesList > .update-entry").count(), 3);

      // A click on the panel keeps it open; one on the backdrop closes it, edits kept.
      await page.click("#whatsNewTab .tab-title");
      assert.equal(await isActive(launcher, "settingsModal"), true);
      await page.mouse.click(10, 700);
      assert.equal(await isActive(launcher, "settingsModal"), false);
      await page.click("#settingsButton");
      assert.deepEqual(await activeTab(), ["whats-new", "whatsNewTab", 2]);
      assert.equal(await launcher.text("#closeDelayValue"), "15");

      await page.click("#saveSettings");
      await launcher.waitForCall("save_config");
      await page.waitForFunction(() => !document.getElementById("settingsModal").classList.contains("active"));
      assert.equal(launcher.console.some((line) => line.text.startsWith("Failed to save config:")), true);
    } finally {
      await launcher.close();
    }
  });
});

describe("the settings tabs", () => {
  // Each tab's role, whether it is selected and whether Tab stops on it; the pane
  // shown; where the tab list and the dialog stand.
  function tabState(page) {
    return page.evaluate(() => {
      const tabs = Array.from(document.querySelectorAll(".settings-tab"));
      const list = document.querySelector(".settings-sidebar").getBoundingClientRect();
      const panel = document.querySelector(".settings-modal-wide").getBoundingClientRect();
      return {
        list: document.querySelector(".settings-sidebar").getAttribute("role"),
        tabs: tabs.map((tab) => [tab.getAttribute("role"), tab.getAttribute("aria-selected"), tab.tabIndex]),
        focused: document.activeElement.dataset.tab ?? document.activeElement.id,
        pane: document.querySelector(".settings-tab-content.active").id,
        paneRole: document.querySelector(".settings-tab-content.active").getAttribute("role"),
        geometry: [list.top, panel.top, panel.height].map(Math.round),
      };
    });
  }

  test("are tabs: arrow keys move and select, Tab stops on the chosen one, the dialog keeps its height", async () => {
    const launcher = await openWithStored({ closeOnLaunch: false, closeDelay: 5 });
    const { page } = launcher;
    try {
      const start = await tabState(page);
      assert.deepEqual({ ...start, geometry: undefined }, {
        list: "tablist",
        tabs: [
          ["tab", "true", 0],
          ["tab", "false", -1],
        ],
        focused: "closeOnLaunch",
        pane: "generalTab",
        paneRole: "tabpanel",
        geometry: undefined,
      });
      await page.focus(".settings-tab[data-tab='general']");
      const steps = [
        ["ArrowDown", "whats-new", "whatsNewTab"],
        ["ArrowDown", "general", "generalTab"],
        ["ArrowUp", "whats-new", "whatsNewTab"],
        ["Home", "general", "generalTab"],
        ["End", "whats-new", "whatsNewTab"],
      ];
      for (const [key, tab, pane] of steps) {
        await page.keyboard.press(key);
        const now = await tabState(page);
        assert.deepEqual([now.focused, now.pane], [tab, pane], key);
        assert.deepEqual(now.geometry, start.geometry, `the dialog moved after ${key}`);
      }
      const end = await tabState(page);
      assert.deepEqual(end.tabs, [
        ["tab", "false", -1],
        ["tab", "true", 0],
      ]);
      // Tab leaves the tab list for the pane.
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement.closest("#whatsNewTab") !== null), true);
    } finally {
      await launcher.close();
    }
  });
});

describe("repair game files", () => {
  function repairState(launcher) {
    return launcher.page.evaluate(() => ({
      disabled: document.getElementById("repairGameFiles").disabled,
      progressShown: !document.getElementById("repairProgress").hidden,
      progress: Number(document.getElementById("repairProgress").getAttribute("aria-valuenow")),
      status: document.getElementById("repairStatus").textContent.trim(),
      error: document.getElementById("repairStatus").classList.contains("error"),
    }));
  }

  test("runs one repair at a time, shows its own progress and then its outcome", async () => {
    const answers = [];
    const launcher = await openWithStored(
      { closeOnLaunch: false, closeDelay: 5 },
      { repair_cache: () => new Promise((resolve, reject) => answers.push({ resolve, reject })) },
    );
    try {
      await launcher.page.click("#repairGameFiles");
      await launcher.waitForCall("repair_cache");
      assert.deepEqual(await repairState(launcher), {
        disabled: true,
        progressShown: true,
        progress: 0,
        status: "Checking game files...",
        error: false,
      });
      await launcher.page.evaluate(() => document.getElementById("repairGameFiles").click());
      await launcher.emit("download-progress", { percentage: 40, speed: 100, eta: 3, label: "Repairing game files..." });
      await launcher.emit("download-progress", { percentage: 90, speed: 5, eta: 1, label: "Downloading game cache..." });
      const busy = await repairState(launcher);
      assert.deepEqual([busy.progress, busy.status], [40, "Repairing game files... — 40% · 100 KB/s · ETA 3s"]);
      answers[0].resolve(null);
      await launcher.waitForText("#repairStatus", "Game files checked and repaired.");
      assert.deepEqual(await repairState(launcher), {
        disabled: false,
        progressShown: false,
        progress: 40,
        status: "Game files checked and repaired.",
        error: false,
      });

      await launcher.page.click("#repairGameFiles");
      await launcher.waitForCall("repair_cache", 2);
      answers[1].reject(new Error("Download failed: HTTP 503 Service Unavailable from https://morvane.example/c.zip"));
      await launcher.waitForText(
        "#repairStatus",
        "Repair failed: Download failed: HTTP 503 Service Unavailable from https://morvane.example/c.zip",
      );
      const failed = await repairState(launcher);
      assert.deepEqual([failed.disabled, failed.progressShown, failed.error], [false, false, true]);
      assert.equal(launcher.callsOf("repair_cache").length, 2, "a press while a repair ran started no second one");
    } finally {
      await launcher.close();
    }
  });
});
