// The small edges a player meets: headings in order, Space on the character link,
// Add Character in view without nested scrolling, a one-line progress line, and Tab
// in every dialog stopping only on controls that show.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { deferred, kLatestClientVersion } from "./helpers/fake-shell.mjs";
import { PageHarness } from "./helpers/harness.mjs";
import { character, isActive, openWith } from "./shared-steps.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const kNews = {
  success: true,
  updates: [{ title: "Storm season", slug: "storm-season", date: "2025-05-30T10:00:00+00:00" }],
};

// The levels of the headings a player can reach now, in document order.
function headingLevels(page) {
  return page.evaluate(() =>
    Array.from(document.querySelectorAll("h1, h2, h3, h4, h5, h6"))
      .filter((heading) => heading.getClientRects().length > 0 && !heading.closest("[inert]"))
      .map((heading) => Number(heading.getAttribute("aria-level") ?? heading.tagName.slice(1))),
  );
}

function skips(levels) {
  return levels.filter((level, index) => index > 0 && level > levels[index - 1] + 1);
}

describe("structure", () => {
  test("heading levels never skip, on the main view and in the dialogs", async () => {
    const launcher = await openWith(harness, [character("1", "Aldric")], { fetch_updates: kNews });
    const { page } = launcher;
    try {
      const main = await headingLevels(page);
      assert.deepEqual(main, [1, 2, 3]);
      for (const [opener, closer] of [
        ["#characterManagement", "#closeCharacterModalBtn"],
        ["#settingsButton", "#closeSettings"],
      ]) {
        await page.click(opener);
        const levels = await headingLevels(page);
        assert.deepEqual(skips(levels), [], `${opener}: ${levels}`);
        await page.click(closer);
      }
    } finally {
      await launcher.close();
    }
  });

  test("a news date that cannot be read shows no date", async () => {
    const launcher = await openWith(harness, [], {
      fetch_updates: { success: true, updates: [{ title: "Odd", slug: "odd", date: "not a date" }] },
    });
    try {
      assert.equal(await launcher.page.locator(".update-card .update-date").count(), 0);
      assert.doesNotMatch(await launcher.text(".update-cards"), /Invalid Date/);
    } finally {
      await launcher.close();
    }
  });
});

describe("the character dialog", () => {
  test("Space on Character Management opens it, as Enter does", async () => {
    const launcher = await openWith(harness, []);
    const { page } = launcher;
    try {
      await page.focus("#characterManagement");
      await page.keyboard.press("Space");
      assert.equal(await isActive(launcher, "characterModal"), true);
      assert.equal(await page.evaluate(() => document.querySelector(".left-column").scrollTop), 0);
    } finally {
      await launcher.close();
    }
  });

  for (const count of [2, 15]) {
    test(`with ${count} characters Add Character is in view and only the table scrolls`, async () => {
      // Two on Quick Play, so that the limit note shows too.
      const characters = Array.from({ length: count }, (_, index) =>
        character(String(index + 1), `Hero${index + 1}`, { quickLaunch: index < 2 }),
      );
      const launcher = await openWith(harness, characters);
      const { page } = launcher;
      try {
        await page.click("#characterManagement");
        const fit = await page.evaluate(() => {
          const body = document.querySelector("#characterModal .modal-body");
          const add = document.getElementById("addCharacterBtn").getBoundingClientRect();
          const view = body.getBoundingClientRect();
          return { bodyScrolls: body.scrollHeight > body.clientHeight + 1, addInView: add.bottom <= view.bottom + 1 };
        });
        assert.deepEqual(fit, { bodyScrolls: false, addInView: true });
      } finally {
        await launcher.close();
      }
    });
  }
});

describe("the progress line", () => {
  test("keeps its place whatever the figures, with every label the launcher gives, and its whole text", async () => {
    const download = deferred();
    const launcher = await harness.open({
      handlers: {
        check_for_updates: { updateAvailable: true, version: kLatestClientVersion },
        download_update: () => download.promise,
      },
    });
    const { page } = launcher;
    try {
      await launcher.waitForCall("download_update");
      const place = () => page.locator(".account-section").boundingBox();
      // The sidebar slides in for its first second; only a line that grows may move it after.
      await page.evaluate(() =>
        Promise.all(
          document
            .getAnimations()
            .filter((animation) => animation.animationName === "panel-in")
            .map((animation) => animation.finished),
        ),
      );
      await launcher.emit("download-progress", { percentage: 1, speed: 1, eta: 1, label: "Client" });
      const before = await place();
      for (const label of ["Downloading client update...", "Downloading game cache...", "Downloading launcher update..."]) {
        await launcher.emit("download-progress", { percentage: 42, speed: 81234.5, eta: 12345, label });
        const text = `${label} — 42% · 81234.5 KB/s · ETA 12345s`;
        assert.equal(await launcher.text("#progressDetails"), text);
        // The line wraps rather than cut the time left, within the room kept for it: a
        // line past that room would move the section by a whole line; layout may still
        // settle by a fraction of a pixel sideways while the bar animates.
        const after = await place();
        assert.deepEqual([after.y, after.height], [before.y, before.height], label);
        assert.ok(Math.abs(after.x - before.x) < 2 && Math.abs(after.width - before.width) < 2, JSON.stringify([before, after]));
        const details = page.locator("#progressDetails");
        assert.ok(await details.evaluate((node) => node.scrollWidth <= node.clientWidth && node.scrollHeight <= node.clientHeight), label);
      }
      download.resolve(null);
      await launcher.waitForStartup();
    } finally {
      await launcher.close();
    }
  });
});

describe("Tab in the dialogs", () => {
  // Walks the whole ring both ways; every stop is a control that shows, and the ring
  // holds each control once.
  async function ring(page, key) {
    const stops = [];
    for (let press = 0; press < 40; press += 1) {
      await page.keyboard.press(key);
      const stop = await page.evaluate(() => {
        const active = document.activeElement;
        const box = active.getBoundingClientRect();
        const shows = box.width > 0 && box.height > 0 && getComputedStyle(active).visibility !== "hidden";
        return { name: active.id || active.className || active.tagName, shows, control: active.matches("a, button, input, select") };
      });
      stops.push(stop);
      if (stops.length > 1 && stop.name === stops[0].name) break;
    }
    return stops;
  }

  for (const [opener, dialog] of [
    ["#characterManagement", "characterModal"],
    ["#settingsButton", "settingsModal"],
  ]) {
    test(`${dialog}: Tab and Shift+Tab stop only on controls that show`, async () => {
      const launcher = await openWith(harness, [character("1", "Aldric")]);
      const { page } = launcher;
      try {
        await page.click(opener);
        for (const key of ["Tab", "Shift+Tab"]) {
          const stops = await ring(page, key);
          assert.ok(stops.length > 3 && stops.at(-1).name === stops[0].name, `${key} never came round: ${JSON.stringify(stops)}`);
          for (const stop of stops) assert.deepEqual([stop.shows, stop.control], [true, true], `${key}: ${stop.name}`);
        }
        assert.equal(await isActive(launcher, dialog), true);
      } finally {
        await launcher.close();
      }
    });
  }
});
