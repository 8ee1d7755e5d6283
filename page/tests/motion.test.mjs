// The decorative motion rests while the player is elsewhere and comes back with them.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

async function motionView(launcher) {
  return launcher.page.evaluate(() => {
    const embers = document.querySelector(".storm-embers");
    const gif = document.querySelector("img.storm-gif");
    const still = document.querySelector("canvas.storm-gif");
    return {
      resting: document.documentElement.classList.contains("motion-resting"),
      embers: getComputedStyle(embers).animationPlayState,
      gifShown: getComputedStyle(gif).display !== "none",
      stillShown: still !== null && getComputedStyle(still).display !== "none",
    };
  });
}

const kMoving = { resting: false, embers: "running", gifShown: true, stillShown: false };
const kResting = { resting: true, embers: "paused", gifShown: false, stillShown: true };

// Focus and visibility as the engine reports them to the page.
async function setAway(launcher, { focused, hidden }) {
  await launcher.page.evaluate(
    ([focused, hidden]) => {
      Object.defineProperty(document, "hidden", { configurable: true, get: () => hidden });
      window.dispatchEvent(new Event(focused ? "focus" : "blur"));
      document.dispatchEvent(new Event("visibilitychange"));
    },
    [focused, hidden],
  );
}

describe("decorative motion", () => {
  for (const [name, away] of [
    ["the window loses focus", { focused: false, hidden: false }],
    ["the window is hidden", { focused: true, hidden: true }],
  ]) {
    test(`rests 3 s after ${name} and moves again as soon as it is back`, async () => {
      const launcher = await harness.open({ clock: true });
      try {
        await launcher.page.clock.runFor(1000);
        assert.deepEqual(await motionView(launcher), kMoving);

        await setAway(launcher, away);
        await launcher.page.clock.runFor(2999);
        assert.deepEqual(await motionView(launcher), kMoving, "rested before the delay");
        await launcher.page.clock.runFor(1);
        assert.deepEqual(await motionView(launcher), kResting);

        await setAway(launcher, { focused: true, hidden: false });
        assert.deepEqual(await motionView(launcher), kMoving, "did not move again at once");
      } finally {
        await launcher.close();
      }
    });
  }

  test("a glance away shorter than the delay never rests it, and the delay starts afresh", async () => {
    const launcher = await harness.open({ clock: true });
    try {
      await launcher.page.clock.runFor(1000);
      await setAway(launcher, { focused: false, hidden: false });
      await launcher.page.clock.runFor(2000);
      await setAway(launcher, { focused: true, hidden: false });
      await setAway(launcher, { focused: false, hidden: false });
      await launcher.page.clock.runFor(2000);
      assert.deepEqual(await motionView(launcher), kMoving, "the first glance's timer carried over");
      await launcher.page.clock.runFor(1000);
      assert.deepEqual(await motionView(launcher), kResting);
    } finally {
      await launcher.close();
    }
  });
});
