// Dialogs used with the keyboard: focus moves in, stays inside and comes back; the
// page beneath is inert; one press acts once.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { deferred, fail } from "./helpers/fake-shell.mjs";
import { kWaitBudgetMs, PageHarness } from "./helpers/harness.mjs";
import { kLauncherVersion } from "./helpers/launcher-version.mjs";
import { character, isActive, openWith as openWithHarness } from "./shared-steps.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const openWith = (characters, handlers) => openWithHarness(harness, characters, handlers);

// Where the keyboard is: the focused element's id, or the id of the dialog it is in.
function focus(launcher) {
  return launcher.page.evaluate(() => {
    const active = document.activeElement;
    return { id: active?.id ?? "", dialog: active?.closest(".modal")?.id ?? "" };
  });
}

// Which of the document's top-level parts are inert.
function inertParts(launcher) {
  return launcher.page.evaluate(() =>
    Array.from(document.body.children)
      .filter((part) => part.inert)
      .map((part) => part.id || part.className),
  );
}

async function waitUntilClosed(launcher, id) {
  await launcher.page.waitForFunction((target) => !document.getElementById(target).classList.contains("active"), id, {
    timeout: kWaitBudgetMs,
  });
}

function tableUsernames(launcher) {
  return launcher.page.locator("#characterTableBody .character-username").allTextContents();
}

describe("character dialog with the keyboard", () => {
  test("Enter on Add Character, then Enter on the alert, adds one character and gives focus back", async () => {
    const launcher = await openWith([character("9", "Zora")]);
    const { page } = launcher;
    try {
      await page.focus("#characterManagement");
      await page.keyboard.press("Enter");
      assert.equal(await isActive(launcher, "characterModal"), true);
      assert.deepEqual(await focus(launcher), { id: "newUsername", dialog: "characterModal" });
      assert.deepEqual(await inertParts(launcher), ["app", "contextMenu", "settingsModal", "customAlertModal"]);

      await page.keyboard.type("Aldric");
      await page.keyboard.press("Tab");
      await page.keyboard.type("secret");
      await page.keyboard.press("Tab");
      await page.keyboard.press("Tab");
      assert.deepEqual(await focus(launcher), { id: "addCharacterBtn", dialog: "characterModal" });

      await page.keyboard.press("Enter");
      await launcher.waitForText("#alertModalTitle", "Success");
      assert.deepEqual(await focus(launcher), { id: "alertOkBtn", dialog: "customAlertModal" });
      assert.deepEqual(await inertParts(launcher), ["app", "contextMenu", "characterModal", "settingsModal"]);

      await page.keyboard.press("Enter");
      await waitUntilClosed(launcher, "customAlertModal");
      assert.deepEqual(await focus(launcher), { id: "addCharacterBtn", dialog: "characterModal" });
      assert.deepEqual(await tableUsernames(launcher), ["Zora", "Aldric"]);
      assert.equal(launcher.callsOf("save_characters").length, 1);

      // Tab wraps inside the dialog both ways; Escape leaves it open.
      await page.keyboard.press("Tab");
      assert.deepEqual(await focus(launcher), { id: "closeCharacterModalBtn", dialog: "characterModal" });
      await page.keyboard.press("Tab");
      assert.deepEqual(await focus(launcher), { id: "closeCharacterModal", dialog: "characterModal" });
      await page.keyboard.press("Shift+Tab");
      assert.deepEqual(await focus(launcher), { id: "closeCharacterModalBtn", dialog: "characterModal" });
      await page.keyboard.press("Escape");
      assert.equal(await isActive(launcher, "characterModal"), true);

      await page.keyboard.press("Enter");
      await waitUntilClosed(launcher, "characterModal");
      assert.deepEqual(await focus(launcher), { id: "characterManagement", dialog: "" });
      assert.deepEqual(await inertParts(launcher), []);
      assert.deepEqual(launcher.pageErrors, []);
    } finally {
      await launcher.close();
    }
  });

  test("Delete acts once per press, and a confirmation for a character already gone does nothing", async () => {
    const launcher = await openWith([character("1", "Aldric"), character("2", "Bryn")]);
    const { page } = launcher;
    try {
      await page.click("#characterManagement");
      await page.focus('.delete-btn[data-id="1"]');
      await page.keyboard.press("Enter");
      await launcher.waitForText("#alertModalTitle", "Delete Character");
      // The question opens on its safe answer; deleting takes a step more.
      assert.deepEqual(await focus(launcher), { id: "alertCancelBtn", dialog: "customAlertModal" });
      await page.keyboard.press("Tab");
      assert.deepEqual(await focus(launcher), { id: "alertOkBtn", dialog: "customAlertModal" });
      await page.keyboard.press("Enter");
      await waitUntilClosed(launcher, "customAlertModal");
      assert.deepEqual(await tableUsernames(launcher), ["Bryn"]);
      assert.equal(launcher.callsOf("save_characters").length, 1);
      // The pressed button went with its row; focus moves to the row that took its place.
      assert.equal((await focus(launcher)).dialog, "characterModal");
      assert.equal(await page.evaluate(() => document.activeElement.matches('.delete-btn[data-id="2"]')), true);

      // Two clicks that reach the button while its confirmation is up ask only once.
      await page.evaluate(() => {
        const button = document.querySelector('.delete-btn[data-id="2"]');
        button.click();
        button.click();
      });
      await launcher.waitForText("#alertModalTitle", "Delete Character");
      await page.click("#alertOkBtn");
      await waitUntilClosed(launcher, "customAlertModal");
      assert.deepEqual(await tableUsernames(launcher), []);
      assert.equal(launcher.callsOf("save_characters").length, 2);
      assert.deepEqual(launcher.pageErrors, []);
    } finally {
      await launcher.close();
    }
  });
});

describe("dialogs over dialogs", () => {
  test("settings: first field, Tab stays inside, Escape keeps it, ✕ returns to Settings", async () => {
    const launcher = await openWith([]);
    const { page } = launcher;
    try {
      await page.focus("#settingsButton");
      await page.keyboard.press("Enter");
      assert.deepEqual(await focus(launcher), { id: "closeOnLaunch", dialog: "settingsModal" });
      for (let press = 0; press < 12; press += 1) {
        await page.keyboard.press(press % 3 === 2 ? "Shift+Tab" : "Tab");
        assert.equal((await focus(launcher)).dialog, "settingsModal", `after press ${press}`);
      }
      await page.keyboard.press("Escape");
      assert.equal(await isActive(launcher, "settingsModal"), true);
      await page.focus("#closeSettings");
      await page.keyboard.press("Space");
      await waitUntilClosed(launcher, "settingsModal");
      assert.deepEqual(await focus(launcher), { id: "settingsButton", dialog: "" });
      assert.deepEqual(await inertParts(launcher), []);
    } finally {
      await launcher.close();
    }
  });

  test("an alert from the update check takes the keyboard from an open dialog and gives it back", async () => {
    const launcherCheck = deferred();
    const launcher = await harness.open({
      handlers: {
        check_launcher_updates: () => launcherCheck.promise,
        download_launcher_update: () => fail("Installer signature is not valid"),
      },
    });
    const { page } = launcher;
    try {
      await launcher.waitForCall("check_launcher_updates");
      await page.click("#characterManagement");
      await page.focus("#newPassword");
      launcherCheck.resolve({ updateAvailable: true, currentVersion: kLauncherVersion, latestVersion: "1.5.0", mandatory: true });
      await launcher.waitForText("#alertModalTitle", "Launcher Update Warning");
      assert.deepEqual(await focus(launcher), { id: "alertOkBtn", dialog: "customAlertModal" });
      assert.equal(await page.locator("#characterModal").evaluate((dialog) => dialog.inert), true);
      // Keys typed now cannot reach the field beneath.
      await page.keyboard.type("abc");
      assert.equal(await page.inputValue("#newPassword"), "");
      await page.keyboard.press("Space");
      await waitUntilClosed(launcher, "customAlertModal");
      assert.deepEqual(await focus(launcher), { id: "newPassword", dialog: "characterModal" });
      assert.equal(await page.locator("#characterModal").evaluate((dialog) => dialog.inert), false);
      await launcher.waitForStartup();
    } finally {
      await launcher.close();
    }
  });
});

describe("focus after a press", () => {
  // Each button is disabled while what it started runs; the keyboard waits on the
  // status line, which tells how it goes, and is back on the button afterwards.
  const cases = [
    ["#playButton", "launch_client"],
    ["#quickPlayButton", "launch_quick_play"],
    ["#checkUpdatesButton", "check_launcher_updates"],
  ];
  for (const [button, command] of cases) {
    test(`${button} keeps the keyboard's place`, async () => {
      const answer = deferred();
      const launcher = await openWith([character("1", "Aldric", { quickLaunch: true })]);
      const { page } = launcher;
      try {
        const before = launcher.callsOf(command).length;
        launcher.backend.handlers[command] = () => answer.promise;
        await page.focus(button);
        await page.keyboard.press("Enter");
        await launcher.waitForCall(command, before + 1);
        assert.equal(await page.evaluate(() => document.activeElement.id), "status");
        answer.resolve(
          command === "check_launcher_updates"
            ? { updateAvailable: false, currentVersion: kLauncherVersion, latestVersion: kLauncherVersion, mandatory: false }
            : null,
        );
        await page.waitForFunction((selector) => !document.querySelector(selector).disabled, button, {
          timeout: kWaitBudgetMs,
        });
        assert.equal(await page.evaluate(() => `#${document.activeElement.id}`), button);
      } finally {
        await launcher.close();
      }
    });
  }

  test("a player who moved on keeps the new place", async () => {
    const answer = deferred();
    const launcher = await openWith([], { launch_client: () => answer.promise });
    const { page } = launcher;
    try {
      await page.focus("#playButton");
      await page.keyboard.press("Enter");
      await launcher.waitForCall("launch_client");
      await page.focus("#settingsButton");
      answer.resolve(null);
      await page.waitForFunction(() => !document.getElementById("playButton").disabled, null, {
        timeout: kWaitBudgetMs,
      });
      assert.equal(await page.evaluate(() => document.activeElement.id), "settingsButton");
    } finally {
      await launcher.close();
    }
  });
});

describe("focus at the page's ends", () => {
  test("the page starts on Play, once the check lets it go, and Tab goes round the page both ways", async () => {
    const check = deferred();
    const launcher = await harness.open({ handlers: { check_launcher_updates: () => check.promise } });
    const { page } = launcher;
    try {
      await launcher.waitForCall("check_launcher_updates");
      // Play waits for the check; the keyboard waits on the line that says why.
      assert.equal((await focus(launcher)).id, "status");
      check.resolve({ updateAvailable: false, currentVersion: "1.4.4", latestVersion: "1.4.4", mandatory: false });
      await launcher.waitForStartup();
      await page.waitForFunction(() => document.activeElement?.id === "playButton", null, { timeout: kWaitBudgetMs });

      await page.focus("#checkUpdatesButton");
      await page.keyboard.press("Tab");
      assert.equal((await focus(launcher)).id, "settingsButton");
      await page.keyboard.press("Shift+Tab");
      assert.equal((await focus(launcher)).id, "checkUpdatesButton");
      // From nowhere (the focus dropped to the document) Tab starts at the top.
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press("Tab");
      assert.equal((await focus(launcher)).id, "settingsButton");
    } finally {
      await launcher.close();
    }
  });
});
