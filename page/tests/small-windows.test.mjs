// Small windows and large text: every control of the main view and of each dialog in
// view without scrolling, nothing over anything else, nothing cut; below the smallest
// size the layout is made for, the page scrolls as a whole and never sideways.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { character, keepTrafficOnLoopback } from "./shared-steps.mjs";

keepTrafficOnLoopback();
const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

// The same probe runs in the launcher's own window (tests/window).
const kProbe = await readFile(new URL("./helpers/layout-probe.js", import.meta.url), "utf8");

const kCharacters = [
  character("1", "Aldric", { quickLaunch: true }),
  character("2", "Bryn", { quickLaunch: true }),
  character("3", "Cael"),
  character("4", "Dawn"),
];
const kNews = {
  success: true,
  updates: [
    { title: "Storm season", slug: "storm", date: "2025-05-30T10:00:00Z", excerpt: "Skies darken. ".repeat(30),
      featured_image: "/images/storm.png" },
    { title: "Patch notes", slug: "patch", date: "2025-05-01T10:00:00Z", excerpt: "Fixes." },
    { title: "Community night", slug: "night", date: "2025-04-12T10:00:00Z" },
  ],
};

function openAt(width, height) {
  return harness.open({
    contextOptions: { viewport: { width, height } },
    handlers: { get_characters: kCharacters, fetch_updates: kNews },
  });
}

describe("window sizes", () => {
  // WebKitGTK applies 150 % text as a zoom of the whole page, so a 1280 × 720 window
  // with it holds 853 × 480 of page.
  const kSizes = [
    { name: "900 × 560", width: 900, height: 560 },
    { name: "1280 × 720 with 150 % text", width: 853, height: 480 },
    { name: "1280 × 720", width: 1280, height: 720 },
  ];
  for (const { name, width, height } of kSizes) {
    test(`at ${name} every control of the main view and each dialog is in view`, async () => {
      const launcher = await openAt(width, height);
      try {
        await launcher.waitForStartup();
        const { scenes } = await launcher.page.evaluate(`(${kProbe})()`);
        assert.deepEqual(scenes, {
          main: [],
          download: [],
          failed: [],
          characters: [],
          alert: [],
          general: [],
          whatsNew: [],
        });
      } finally {
        await launcher.close();
      }
    });
  }

  test("below that the page scrolls as a whole, down to Check for Updates, and never sideways", async () => {
    const launcher = await openAt(700, 400);
    const { page } = launcher;
    try {
      await launcher.waitForStartup();
      const scrolling = () =>
        page.evaluate(() => {
          const root = document.scrollingElement;
          return { down: root.scrollHeight > root.clientHeight, sideways: root.scrollWidth > root.clientWidth };
        });
      assert.deepEqual(await scrolling(), { down: true, sideways: false });
      await page.evaluate(() => document.scrollingElement.scrollTo(0, document.scrollingElement.scrollHeight));
      const button = await page.locator("#checkUpdatesButton").boundingBox();
      assert.ok(button.y >= 0 && button.y + button.height <= 400, `Check for Updates at ${button.y}`);
    } finally {
      await launcher.close();
    }
  });
});
