// A held key is one press: its repeated keydowns confirm, save, add or open nothing,
// and a question that deletes something opens on its safe answer.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { answerDialog, character, isActive, lastSavedCharacters, openWith } from "./shared-steps.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const kThree = [character("1", "Aldric"), character("2", "Bryn"), character("3", "Cael")];

// Holds the key down for about a second of key repeat: the first keydown, then
// repeated ones (marked as repeats), then the release.
async function holdKey(page, key, repeats = 25) {
  for (let press = 0; press <= repeats; press += 1) {
    await page.keyboard.down(key);
    await page.waitForTimeout(10);
  }
  await page.keyboard.up(key);
  await page.waitForTimeout(100);
}

function activeId(page) {
  return page.evaluate(() => document.activeElement?.id || document.activeElement?.className || "");
}

describe("a held key", () => {
  for (const key of ["Enter", " "]) {
    test(`${key === " " ? "Space" : key} held on Delete asks once, on Cancel, and deletes nothing`, async () => {
      const launcher = await openWith(harness, kThree);
      const { page } = launcher;
      try {
        await page.click("#characterManagement");
        await page.focus('.delete-btn[data-id="1"]');
        await holdKey(page, key);
        assert.equal(await isActive(launcher, "customAlertModal"), true);
        assert.equal(await launcher.text("#alertModalTitle"), "Delete Character");
        assert.equal(await activeId(page), "alertCancelBtn");
        assert.equal(launcher.callsOf("save_characters").length, 0);
        assert.deepEqual(await answerDialog(launcher, "#alertCancelBtn"), {
          title: "Delete Character",
          message: 'Are you sure you want to delete character "Aldric"?',
        });
        assert.equal(launcher.callsOf("save_characters").length, 0);
      } finally {
        await launcher.close();
      }
    });
  }

  test("the confirmation's own button still deletes on a single press", async () => {
    const launcher = await openWith(harness, kThree);
    const { page } = launcher;
    try {
      await page.click("#characterManagement");
      await page.focus('.delete-btn[data-id="2"]');
      await page.keyboard.press("Enter");
      assert.equal(await activeId(page), "alertCancelBtn");
      await page.keyboard.press("Tab");
      assert.equal(await activeId(page), "alertOkBtn");
      await page.keyboard.press("Enter");
      await page.waitForFunction(() => !document.getElementById("customAlertModal").classList.contains("active"));
      assert.deepEqual(
        lastSavedCharacters(launcher).map((c) => c.id),
        ["1", "3"],
      );
    } finally {
      await launcher.close();
    }
  });

  test("Enter held on Save saves once and leaves the dialog closed", async () => {
    const launcher = await openWith(harness, []);
    const { page } = launcher;
    try {
      await page.click("#settingsButton");
      await page.focus("#saveSettings");
      await holdKey(page, "Enter");
      assert.equal(launcher.callsOf("save_config").length, 1);
      assert.equal(await isActive(launcher, "settingsModal"), false);
      assert.equal(await activeId(page), "settingsButton");
    } finally {
      await launcher.close();
    }
  });

  test("Enter held on Add Character adds once and raises no error after it", async () => {
    const launcher = await openWith(harness, []);
    const { page } = launcher;
    try {
      await page.click("#characterManagement");
      await page.fill("#newUsername", "Dawn");
      await page.fill("#newPassword", "secret");
      await page.focus("#addCharacterBtn");
      await holdKey(page, "Enter");
      assert.equal(await launcher.text("#alertModalTitle"), "Success");
      assert.equal(await isActive(launcher, "customAlertModal"), true);
      await page.keyboard.press("Enter");
      assert.equal(await isActive(launcher, "customAlertModal"), false);
      assert.equal(launcher.callsOf("save_characters").length, 1);
      assert.deepEqual(
        lastSavedCharacters(launcher).map((c) => c.username),
        ["Dawn"],
      );
    } finally {
      await launcher.close();
    }
  });

  test("Enter held on View All opens the page once", async () => {
    const launcher = await openWith(harness, []);
    const { page } = launcher;
    try {
      await page.focus(".view-all-btn");
      await holdKey(page, "Enter");
      await page.waitForTimeout(200);
      assert.equal(launcher.callsOf("open_url").length, 1);
      // The next press is a press again.
      await page.keyboard.press("Enter");
      await launcher.waitForCall("open_url", 2);
    } finally {
      await launcher.close();
    }
  });
});

// A second press that follows the first quickly is the same gesture: it must not act
// on the control the closing dialog gave the focus back to, nor open a link twice.
describe("a quick second press", () => {
  async function pressTwice(page, key = "Enter") {
    await page.keyboard.press(key);
    await page.waitForTimeout(80);
    await page.keyboard.press(key);
    await page.waitForTimeout(150);
  }

  const kClosers = [
    { button: "#saveSettings", opener: "#settingsButton", dialog: "settingsModal" },
    { button: "#cancelSettings", opener: "#settingsButton", dialog: "settingsModal" },
    { button: "#closeSettings", opener: "#settingsButton", dialog: "settingsModal" },
    { button: "#closeCharacterModalBtn", opener: "#characterManagement", dialog: "characterModal" },
    { button: "#closeCharacterModal", opener: "#characterManagement", dialog: "characterModal" },
  ];
  for (const { button, opener, dialog } of kClosers) {
    test(`Enter twice on ${button} closes the dialog and leaves it closed; a later press opens it`, async () => {
      const launcher = await openWith(harness, kThree);
      const { page } = launcher;
      try {
        await page.click(opener);
        await page.focus(button);
        await pressTwice(page);
        assert.equal(await isActive(launcher, dialog), false);
        assert.equal(await activeId(page), opener.slice(1));
        assert.ok(launcher.callsOf("save_config").length <= 1);
        await page.waitForTimeout(600);
        await page.keyboard.press("Enter");
        assert.equal(await isActive(launcher, dialog), true);
      } finally {
        await launcher.close();
      }
    });
  }

  test("Enter twice on the Success alert's OK raises no error alert", async () => {
    const launcher = await openWith(harness, []);
    const { page } = launcher;
    try {
      await page.click("#characterManagement");
      await page.fill("#newUsername", "Dawn");
      await page.fill("#newPassword", "secret");
      await page.click("#addCharacterBtn");
      await launcher.waitForText("#alertModalTitle", "Success");
      await pressTwice(page);
      assert.equal(await isActive(launcher, "customAlertModal"), false);
      assert.equal(await activeId(page), "addCharacterBtn");
      assert.equal(launcher.callsOf("save_characters").length, 1);
    } finally {
      await launcher.close();
    }
  });

  // The second click of a double click on ✕ lands where ✕ was: here, as on a small
  // window, on the control that opened the dialog. A click of its own still opens it.
  test("the second click of a double click that closed a dialog does not open it again", async () => {
    const launcher = await openWith(harness, []);
    const { page } = launcher;
    try {
      await page.click("#settingsButton");
      await page.click("#closeSettings");
      await page.evaluate(() =>
        document.getElementById("settingsButton").dispatchEvent(new MouseEvent("click", { bubbles: true, detail: 2 })),
      );
      assert.equal(await isActive(launcher, "settingsModal"), false);
      await page.click("#settingsButton");
      assert.equal(await isActive(launcher, "settingsModal"), true);
    } finally {
      await launcher.close();
    }
  });

  const kLinks = [
    { name: "a news card", selector: '.update-card[data-slug="storm"]', url: "https://morvane.example/updates/storm" },
    { name: "View All", selector: ".view-all-btn", url: "https://morvane.example/updates" },
    { name: "Store", selector: ".quick-link.site-link >> text=Store", url: null },
  ];
  for (const { name, selector, url } of kLinks) {
    test(`a double click on ${name} opens its address once; a later click opens it again`, async () => {
      const news = { success: true, updates: [{ title: "Storm", slug: "storm", date: "2025-05-30T10:00:00Z" }] };
      const launcher = await openWith(harness, [], { fetch_updates: news });
      const { page } = launcher;
      try {
        await page.dblclick(selector);
        await launcher.waitForCall("open_url");
        await page.waitForTimeout(200);
        const opened = launcher.callsOf("open_url").map((call) => call.args.url);
        assert.equal(opened.length, 1);
        if (url) assert.equal(opened[0], url);
        await page.waitForTimeout(400);
        await page.click(selector);
        await launcher.waitForCall("open_url", 2);
      } finally {
        await launcher.close();
      }
    });
  }
});
