// The progress display's edge cases and the shared alert/confirm dialog.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { deferred, fail, kLatestClientVersion } from "./helpers/fake-shell.mjs";
import { PageHarness } from "./helpers/harness.mjs";
import { kLauncherVersion } from "./helpers/launcher-version.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const kCharacters = [
  { id: "1700000000001", username: "Ashara", passwordHash: "ember-pass", quickLaunch: false, createdAt: "" },
  { id: "1700000000002", username: "Brannoc", passwordHash: "storm-pass", quickLaunch: false, createdAt: "" },
];

const kFailingMandatoryUpdate = {
  check_launcher_updates: { updateAvailable: true, currentVersion: kLauncherVersion, latestVersion: "1.5.0", mandatory: true },
  download_launcher_update: () => fail("Installer signature is not valid"),
};

async function progressView(launcher) {
  return launcher.page.evaluate(() => {
    const fill = document.getElementById("progressFill");
    return {
      width: fill.style.width,
      hasProgress: fill.classList.contains("has-progress"),
      details: document.getElementById("progressDetails").textContent,
    };
  });
}

async function dialogView(launcher) {
  return launcher.page.evaluate(() => ({
    active: document.getElementById("customAlertModal").classList.contains("active"),
    title: document.getElementById("alertModalTitle").textContent,
    cancel: getComputedStyle(document.getElementById("alertCancelBtn")).display !== "none",
    ok: document.getElementById("alertOkBtn").textContent,
  }));
}

describe("progress display", () => {
  test("events are clamped, defaulted and written in their shortest form", async () => {
    const launcher = await harness.open();
    try {
      await launcher.waitForStartup();
      // In this order has-progress stays off until the first event above 0 percent.
      const cases = [
        [{ percentage: -5, speed: 0, eta: 3, label: "Downloading game cache..." }, "0%", false, "Downloading game cache..."],
        [{ percentage: 0, speed: 12.5, eta: 0, label: "" }, "0%", false, "Downloading... — 12.5 KB/s"],
        [{ percentage: 0, speed: 0, eta: 0, label: "" }, "0%", false, "Downloading..."],
        [{ percentage: null, label: null }, "0%", false, "Downloading..."],
        [{}, "0%", false, "Downloading..."],
        [null, "0%", false, "Downloading..."],
        [{ percentage: 150, speed: 12, eta: 0, label: "Big" }, "100%", true, "Big — 100% · 12 KB/s · ETA 0s"],
        [{ percentage: 7, label: "Partial" }, "7%", true, "Partial — 7% · 0 KB/s · ETA 0s"],
        [{ percentage: 0, speed: 0, eta: 0, label: "Again" }, "0%", true, "Again"],
      ];
      for (const [payload, width, hasProgress, details] of cases) {
        await launcher.emit("download-progress", payload);
        assert.deepEqual(await progressView(launcher), { width, hasProgress, details }, JSON.stringify(payload));
      }
      // Events update the bar but never show the area.
      assert.equal(await launcher.page.locator("#progressContainer").isHidden(), true);
      assert.deepEqual(launcher.pageErrors, []);
    } finally {
      await launcher.close();
    }
  });

  test("showing the area for a download resets what an earlier event left", async () => {
    const download = deferred();
    const launcher = await harness.open({
      handlers: {
        check_for_updates: () =>
          launcher.callsOf("check_for_updates").length > 1
            ? { updateAvailable: true, version: kLatestClientVersion, file: null }
            : { updateAvailable: false, version: kLatestClientVersion },
        download_update: () => download.promise,
      },
    });
    try {
      await launcher.waitForStartup();
      await launcher.emit("download-progress", { percentage: 60, speed: 5, eta: 2, label: "Old" });
      await launcher.page.click("#checkUpdatesButton");
      await launcher.waitForCall("download_update");
      assert.deepEqual(await progressView(launcher), { width: "0%", hasProgress: false, details: "" });
      const fill = await launcher.page.locator("#progressFill").evaluate((node) => {
        const style = getComputedStyle(node);
        return [style.minWidth, style.width];
      });
      assert.deepEqual(fill, ["0px", "0px"]);
      download.resolve(null);
      await launcher.waitForStatus("All updates checked — Ready to play!");
    } finally {
      await launcher.close();
    }
  });
});

describe("alert dialog", () => {
  test("a message keeps its line breaks on screen", async () => {
    const launcher = await harness.open({ handlers: kFailingMandatoryUpdate });
    try {
      await launcher.waitForText("#alertModalTitle", "Launcher Update Warning");
      // innerText is the text as rendered: collapsed breaks would come back as spaces.
      const rendered = await launcher.page.locator("#alertModalMessage").evaluate((node) => node.innerText);
      assert.equal(
        rendered,
        "A launcher update (v1.5.0) could not be installed.\n\nInstaller signature is not valid\n\nContinuing with game client update.",
      );
      const lines = await launcher.page.locator("#alertModalMessage").evaluate((node) => {
        const lineHeight = parseFloat(getComputedStyle(node).lineHeight) || 22;
        return Math.round(node.getBoundingClientRect().height / lineHeight);
      });
      assert.ok(lines >= 5, `the message takes ${lines} lines`);
    } finally {
      await launcher.close();
    }
  });

  test("Escape and a click on the backdrop leave the alert open", async () => {
    const launcher = await harness.open({ handlers: kFailingMandatoryUpdate });
    try {
      await launcher.waitForText("#alertModalTitle", "Launcher Update Warning");
      await launcher.page.keyboard.press("Escape");
      await launcher.page.mouse.click(6, 6);
      await launcher.page.mouse.click(1270, 710);
      assert.equal((await dialogView(launcher)).active, true);
      assert.equal(launcher.callsOf("check_for_updates").length, 0);
      await launcher.page.click("#alertOkBtn");
      await launcher.waitForStartup();
      assert.equal((await dialogView(launcher)).active, false);
    } finally {
      await launcher.close();
    }
  });

  test("an alert after a confirmation has OK and no Cancel", async () => {
    const launcher = await harness.open({ handlers: { get_characters: kCharacters } });
    try {
      await launcher.waitForStartup();
      await launcher.page.click("#characterManagement");
      await launcher.page.click(`.delete-btn[data-id="${kCharacters[0].id}"]`);
      assert.deepEqual(await dialogView(launcher), { active: true, title: "Delete Character", cancel: true, ok: "Delete" });
      await launcher.page.click("#alertCancelBtn");
      assert.equal((await dialogView(launcher)).active, false);
      assert.equal(await launcher.page.locator(".delete-btn").count(), 2);

      await launcher.page.click("#addCharacterBtn");
      assert.deepEqual(await dialogView(launcher), { active: true, title: "Error", cancel: false, ok: "OK" });
      assert.equal(await launcher.text("#alertModalMessage"), "Username and password are required");
      await launcher.page.click("#alertOkBtn");
      assert.equal((await dialogView(launcher)).active, false);
    } finally {
      await launcher.close();
    }
  });

  test("a request that arrives while another is shown waits for its turn", async () => {
    const launcherCheck = deferred();
    const launcher = await harness.open({
      handlers: {
        ...kFailingMandatoryUpdate,
        get_characters: kCharacters,
        check_launcher_updates: () => launcherCheck.promise,
      },
    });
    try {
      await launcher.waitForCall("check_launcher_updates");
      await launcher.page.click("#characterManagement");
      await launcher.page.click(`.delete-btn[data-id="${kCharacters[1].id}"]`);
      launcherCheck.resolve(kFailingMandatoryUpdate.check_launcher_updates);
      await launcher.waitForStatus("Launcher update failed — continuing with client update...");

      // The confirmation stays on screen and its button answers only it.
      assert.deepEqual(await dialogView(launcher), { active: true, title: "Delete Character", cancel: true, ok: "Delete" });
      await launcher.page.click("#alertOkBtn");
      await launcher.waitForCall("save_characters");
      assert.deepEqual(
        launcher.callsOf("save_characters")[0].args.characters.map((c) => c.username),
        ["Ashara"],
      );

      assert.deepEqual(await dialogView(launcher), {
        active: true,
        title: "Launcher Update Warning",
        cancel: false,
        ok: "OK",
      });
      assert.equal(launcher.callsOf("check_for_updates").length, 0);
      await launcher.page.click("#alertOkBtn");
      await launcher.waitForStartup();
      assert.equal(launcher.callsOf("check_for_updates").length, 1);
      assert.equal((await dialogView(launcher)).active, false);
    } finally {
      await launcher.close();
    }
  });
});
