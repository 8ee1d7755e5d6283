// High contrast: with forced colours the system paints the page in its own few
// colours and drops gradients and shadows. What marks a state must survive that.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { deferred } from "./helpers/fake-shell.mjs";
import { PageHarness } from "./helpers/harness.mjs";
import { character } from "./shared-steps.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

// Runs in the page: what an element shows of itself, as colours and lines.
function looks(selector) {
  const element = document.querySelector(selector);
  const style = getComputedStyle(element);
  return {
    background: style.backgroundColor,
    image: style.backgroundImage,
    colour: style.color,
    border: `${style.borderLeftStyle} ${style.borderLeftColor}`,
    outline: style.outlineStyle === "none" ? "none" : `${style.outlineStyle} ${style.outlineWidth} ${style.outlineColor}`,
  };
}

describe("forced colours", () => {
  test("buttons, the chosen tab, the progress fill, focus rings and disabled states stay apart", async () => {
    const download = deferred();
    const launcher = await harness.open({
      contextOptions: { forcedColors: "active" },
      handlers: {
        get_characters: [character("1", "Aldric", { quickLaunch: true })],
        check_for_updates: { updateAvailable: true, version: "2025.06.1" },
        download_update: () => download.promise,
      },
    });
    const { page } = launcher;
    try {
      assert.equal(await page.evaluate(() => matchMedia("(forced-colors: active)").matches), true);
      await launcher.waitForCall("download_update");
      await launcher.emit("download-progress", { percentage: 50, label: "Client" });
      const fill = await page.evaluate(looks, "#progressFill");
      const track = await page.evaluate(looks, ".progress-bar");
      assert.notEqual(fill.background, "rgba(0, 0, 0, 0)", "the fill has no colour of its own");
      assert.notEqual(fill.background, track.background, "the fill looks like its track");

      // Play is disabled while the download runs; Quick Play is enabled beside it.
      const disabled = await page.evaluate(looks, "#playButton");
      const enabled = await page.evaluate(looks, "#quickPlayButton");
      assert.notEqual(disabled.colour, enabled.colour, "disabled Play reads like an enabled button");
      assert.notEqual(enabled.border.split(" ")[0], "none", "an enabled button has no edge");
      download.resolve(null);
      await launcher.waitForStartup();

      await page.click("#settingsButton");
      const chosen = await page.evaluate(looks, "#generalTabButton");
      const other = await page.evaluate(looks, "#whatsNewTabButton");
      assert.notDeepEqual(
        [chosen.background, chosen.colour, chosen.border],
        [other.background, other.colour, other.border],
        "the chosen tab looks like the other",
      );

      // Every kind of stop shows a ring, reached with the keyboard.
      for (const selector of ["#closeSettings", "#closeOnLaunch", "#closeDelay", "#saveSettings"]) {
        await page.focus(selector);
        await page.keyboard.press("Shift");
        const ring = (await page.evaluate(looks, selector)).outline;
        assert.notEqual(ring, "none", `${selector} has no focus ring`);
      }
      await page.click("#closeSettings");
      await page.focus("#characterSelect");
      await page.keyboard.press("Shift");
      assert.notEqual((await page.evaluate(looks, "#characterSelect")).outline, "none", "the selector has no ring");
    } finally {
      await launcher.close();
    }
  });
});
