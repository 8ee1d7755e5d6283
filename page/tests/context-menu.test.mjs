// The page's right-click menu: where it replaces the webview's own, where it is
// placed, what hides it, and its refresh item.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { character, isActive } from "./shared-steps.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

async function openReady() {
  const launcher = await harness.open({ handlers: { get_characters: () => [character("1", "Aldric")] } });
  await launcher.waitForStartup();
  // Records whether the page took the right click over from the webview.
  await launcher.page.evaluate(() => {
    window.addEventListener("contextmenu", (event) => (window.__lastMenuTakenOver = event.defaultPrevented));
  });
  return launcher;
}

async function rightClick(launcher, target) {
  const page = launcher.page;
  if (typeof target === "string") await page.click(target, { button: "right" });
  else await page.mouse.click(target.x, target.y, { button: "right" });
  return page.evaluate(() => {
    const menu = document.getElementById("contextMenu");
    return { takenOver: window.__lastMenuTakenOver, hidden: menu.hidden, visible: menu.offsetWidth > 0 };
  });
}

function menuBox(launcher) {
  return launcher.page.evaluate(() => {
    const menu = document.getElementById("contextMenu");
    const box = menu.getBoundingClientRect();
    return { left: box.left, top: box.top, width: menu.offsetWidth, height: menu.offsetHeight };
  });
}

const kHidden = { takenOver: false, hidden: true, visible: false };
const kShown = { takenOver: true, hidden: false, visible: true };

describe("right-click menu", () => {
  test("left to the webview on controls, links, fields and dialogs", async () => {
    const launcher = await openReady();
    const page = launcher.page;
    try {
      for (const target of ["#playButton", ".quick-link.site-link >> nth=0", "#characterSelect", "#checkUpdatesButton"]) {
        assert.deepEqual(await rightClick(launcher, { x: 600, y: 300 }), kShown, "shown before");
        assert.deepEqual(await rightClick(launcher, target), kHidden, target);
      }
      await page.click("#characterManagement");
      for (const target of ["#newUsername", "#characterModal .add-character-section h3", { x: 10, y: 360 }]) {
        assert.deepEqual(await rightClick(launcher, target), kHidden, JSON.stringify(target));
      }
      assert.equal(await isActive(launcher, "characterModal"), true);
    } finally {
      await launcher.close();
    }
  });

  test("shown at the pointer on the backdrop, clamped 8 px inside the window", async () => {
    const launcher = await openReady();
    try {
      assert.deepEqual(await rightClick(launcher, { x: 600, y: 300 }), kShown);
      const free = await menuBox(launcher);
      assert.deepEqual([free.left, free.top], [600, 300]);
      assert.ok(free.width >= 220);

      assert.deepEqual(await rightClick(launcher, { x: 1278, y: 718 }), kShown);
      const corner = await menuBox(launcher);
      assert.deepEqual([corner.left, corner.top], [1280 - corner.width - 8, 720 - corner.height - 8]);
    } finally {
      await launcher.close();
    }
  });

  test("hidden by a click, Escape, loss of focus and a resize; Escape leaves dialogs open", async () => {
    const launcher = await openReady();
    const page = launcher.page;
    const hiders = [
      ["click", () => page.mouse.click(700, 320)],
      ["Escape", () => page.keyboard.press("Escape")],
      ["blur", () => page.evaluate(() => window.dispatchEvent(new Event("blur")))],
      ["resize", () => page.setViewportSize({ width: 1200, height: 700 })],
    ];
    try {
      for (const [name, hide] of hiders) {
        assert.deepEqual(await rightClick(launcher, { x: 600, y: 300 }), kShown, name);
        await hide();
        await page.waitForFunction(() => document.getElementById("contextMenu").hidden, null, { timeout: 15_000 });
      }
      await page.setViewportSize({ width: 1280, height: 720 });

      await page.click("#settingsButton");
      await page.keyboard.press("Escape");
      assert.equal(await isActive(launcher, "settingsModal"), true);
    } finally {
      await launcher.close();
    }
  });

  test("the refresh item hides the menu and runs a manual update check", async () => {
    const launcher = await openReady();
    try {
      await rightClick(launcher, { x: 600, y: 300 });
      await launcher.page.click("#contextRefresh");
      assert.equal(await launcher.page.evaluate(() => document.getElementById("contextMenu").hidden), true);
      await launcher.waitForCall("check_launcher_updates", 2);
      await launcher.waitForStatus("All updates checked — Ready to play!");
    } finally {
      await launcher.close();
    }
  });
});

describe("the menu from the keyboard", () => {
  const kNews = {
    success: true,
    updates: [{ title: "Storm season", slug: "storm-season", date: "2025-05-30T10:00:00+00:00" }],
  };

  async function menuState(page) {
    return page.evaluate(() => {
      const menu = document.getElementById("contextMenu");
      const box = menu.getBoundingClientRect();
      return {
        hidden: menu.hidden,
        focused: document.activeElement.id || document.activeElement.className,
        at: [Math.round(box.left), Math.round(box.top)],
      };
    });
  }

  test("Shift+F10 and the Menu key open it at the focused element, focused; Escape closes it", async () => {
    const launcher = await harness.open({ handlers: { fetch_updates: kNews } });
    const { page } = launcher;
    try {
      await launcher.waitForStartup();
      for (const key of ["Shift+F10", "ContextMenu"]) {
        await page.focus(".update-link");
        const card = await page.locator(".update-link").boundingBox();
        await page.keyboard.press(key);
        // Below the card, but kept 8 px inside the window like any placement.
        const height = await page.evaluate(() => document.getElementById("contextMenu").offsetHeight);
        const top = Math.min(card.y + card.height, 720 - height - 8);
        assert.deepEqual(await menuState(page), {
          hidden: false,
          focused: "contextRefresh",
          at: [Math.round(card.x), Math.round(top)],
        }, key);
        await page.keyboard.press("Escape");
        const closed = await menuState(page);
        assert.deepEqual([closed.hidden, closed.focused], [true, "updateTitle0"], key);
      }
    } finally {
      await launcher.close();
    }
  });

  test("with nothing focused it opens in the window's middle, and Enter on its item checks for updates", async () => {
    const launcher = await harness.open();
    const { page } = launcher;
    try {
      await launcher.waitForStartup();
      await page.evaluate(() => document.activeElement.blur());
      await page.keyboard.press("Shift+F10");
      const shown = await menuState(page);
      assert.deepEqual([shown.hidden, shown.focused], [false, "contextRefresh"]);
      assert.ok(Math.abs(shown.at[0] - 640) <= 8 && Math.abs(shown.at[1] - 360) <= 8, `at ${shown.at}`);
      const checks = launcher.callsOf("check_launcher_updates").length;
      await page.keyboard.press("Enter");
      await launcher.waitForCall("check_launcher_updates", checks + 1);
      assert.equal((await menuState(page)).hidden, true);
    } finally {
      await launcher.close();
    }
  });

  test("on a control the page's menu stays closed", async () => {
    const launcher = await harness.open();
    const { page } = launcher;
    try {
      await launcher.waitForStartup();
      await page.focus("#checkUpdatesButton");
      await page.keyboard.press("Shift+F10");
      assert.equal((await menuState(page)).hidden, true);
    } finally {
      await launcher.close();
    }
  });
});
