// Long names and versions stay inside the sidebar: they wrap or end in an ellipsis,
// and the whole text stays available to the pointer and to assistive technology.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { character, openWith } from "./shared-steps.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const kLegalLongest = "Maximilianus_Storm20"; // 20 characters, as long as the field takes
const kStoredHuge = "Z".repeat(200);

// Regions whose content is wider than themselves.
function overflowing(page) {
  return page.evaluate(() =>
    [".right-sidebar", ".sidebar-panel", ".account-section", ".account-info", ".version-info", "#characterSelect"]
      .map((selector) => document.querySelector(selector))
      .filter((region) => region.scrollWidth > region.clientWidth + 1)
      .map((region) => `${region.className || region.id}: ${region.scrollWidth} > ${region.clientWidth}`),
  );
}

describe("long texts in the sidebar", () => {
  test("a 20-character Quick Launch name and a 200-character stored name fit, the long one shortened", async () => {
    const launcher = await openWith(harness, [
      character("1", kLegalLongest, { quickLaunch: true }),
      character("2", kStoredHuge),
    ]);
    const { page } = launcher;
    try {
      assert.deepEqual(await overflowing(page), []);
      const options = await page.locator("#characterSelect option").evaluateAll((list) =>
        list.map((option) => ({ text: option.text, title: option.title, label: option.getAttribute("aria-label") })),
      );
      assert.deepEqual(options[0], { text: `${kLegalLongest} (Quick Launch)`, title: "", label: null });
      assert.equal(options[1].text, `${"Z".repeat(23)}…`);
      assert.deepEqual([options[1].title, options[1].label], [kStoredHuge, kStoredHuge]);
      // Chosen, the long one names the selector in full on request.
      await page.selectOption("#characterSelect", "2");
      assert.equal(await page.getAttribute("#characterSelect", "title"), kStoredHuge);
      assert.deepEqual(await overflowing(page), []);

      // In the dialog the name wraps and the badge stays in view.
      await page.click("#characterManagement");
      const badge = await page.locator(".quick-launch-badge").boundingBox();
      const table = await page.locator(".character-table-container").boundingBox();
      assert.ok(badge.x + badge.width <= table.x + table.width, "the badge is pushed out of the table");
      const container = await page.locator(".character-table-container").evaluate((box) => box.scrollWidth <= box.clientWidth + 1);
      assert.equal(container, true, "the table scrolls sideways");
    } finally {
      await launcher.close();
    }
  });

  test("a 400-character version text stays within its line", async () => {
    const launcher = await openWith(harness, [], {
      check_for_updates: { updateAvailable: false, version: "9".repeat(400) },
    });
    const { page } = launcher;
    try {
      assert.match(await launcher.text("#versionText"), /Client 9{400}$/);
      assert.deepEqual(await overflowing(page), []);
      const text = await page.locator("#versionText").boundingBox();
      const panel = await page.locator(".sidebar-panel").boundingBox();
      assert.ok(text.x >= panel.x && text.x + text.width <= panel.x + panel.width, "the version leaves the panel");
    } finally {
      await launcher.close();
    }
  });
});
