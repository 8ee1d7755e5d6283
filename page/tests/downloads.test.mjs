// Downloads on a bad connection as the page shows them: Cancel beside the progress
// line and what follows it, the waiting and retrying texts, the steps a screen reader
// hears, and a progress line that keeps every figure at both window sizes.
import assert from "node:assert/strict";
import { mkdirSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";

import { deferred, fail, kLatestClientVersion } from "./helpers/fake-shell.mjs";
import { PageHarness } from "./helpers/harness.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const kCacheUpdate = { updateAvailable: true, currentVersion: "6", latestVersion: "7" };
const kClientUpdate = {
  updateAvailable: true,
  currentVersion: null,
  version: kLatestClientVersion,
  file: { os: "standalone", version: kLatestClientVersion, size: 4096, hash: "ab".repeat(32) },
};
const kCancelledStatus = "Download cancelled — Check for Updates or Play resumes it";
const kMiB = 1024 * 1024;

// The download command stays open until the test lets it go; cancel_download makes it
// answer as the native side does.
function cancellableDownload() {
  const runs = [];
  return {
    runs,
    start: () => {
      const run = deferred();
      runs.push(run);
      return run.promise;
    },
    cancel: () => {
      for (const run of runs) run.reject(new Error("Download cancelled"));
      return null;
    },
  };
}

function event(fields) {
  return { percentage: 30, speed: 812.4, eta: 9, label: "Downloading game cache...", received: 3 * kMiB, total: 10 * kMiB, state: "downloading", ...fields };
}

describe("Cancel", () => {
  const resumers = [
    { name: "Check for Updates", press: (page) => page.click("#checkUpdatesButton"), calls: ["check_launcher_updates", 2] },
    { name: "Play", press: (page) => page.click("#playButton"), calls: ["launch_client", 1] },
  ];
  for (const { name, press, calls } of resumers) {
    test(`stops the download, says so, and ${name} resumes it`, async () => {
      const download = cancellableDownload();
      const launcher = await harness.open({
        handlers: {
          check_cache_updates: kCacheUpdate,
          download_cache: download.start,
          cancel_download: download.cancel,
        },
      });
      try {
        await launcher.waitForCall("download_cache");
        await launcher.emit("download-progress", event({}));
        const cancel = launcher.page.locator("#cancelDownloadButton");
        assert.equal(await cancel.isVisible(), true);
        await cancel.click();
        await launcher.waitForStartup();
        assert.equal(launcher.callsOf("cancel_download").length, 1);
        assert.deepEqual(launcher.callsOf("cancel_download")[0].args, {});
        assert.equal(await launcher.text("#status"), kCancelledStatus);
        assert.equal(await launcher.page.locator("#status.status-error").count(), 0);
        assert.equal(await launcher.page.locator("#progressContainer").isVisible(), false);
        assert.equal(await launcher.page.locator("#retryButton").isVisible(), true);
        assert.equal(await launcher.isDisabled("#playButton"), false);

        await press(launcher.page);
        await launcher.waitForCall("download_cache", 2);
        download.runs[1].resolve(null);
        await launcher.waitForCall(...calls);
        assert.notEqual(await launcher.text("#status"), kCancelledStatus);
      } finally {
        await launcher.close();
      }
    });
  }

  test("a cancelled client download is held against Play until it is resumed", async () => {
    const download = cancellableDownload();
    const launcher = await harness.open({
      handlers: { check_for_updates: kClientUpdate, download_update: download.start, cancel_download: download.cancel },
    });
    try {
      await launcher.waitForCall("download_update");
      await launcher.page.click("#cancelDownloadButton");
      await launcher.waitForStartup();
      assert.equal(await launcher.text("#status"), kCancelledStatus);
      await launcher.page.click("#retryButton");
      await launcher.waitForCall("download_update", 2);
      download.runs[1].resolve(null);
      await launcher.waitForStatus("Ready to play!");
      assert.equal(launcher.callsOf("launch_client").length, 0);
    } finally {
      await launcher.close();
    }
  });
});

describe("the progress line", () => {
  test("tells the bytes, the waiting and the retrying, and names the bar after what downloads", async () => {
    const download = deferred();
    const launcher = await harness.open({ handlers: { check_cache_updates: kCacheUpdate, download_cache: () => download.promise } });
    try {
      await launcher.waitForCall("download_cache");
      const cases = [
        [event({}), "3.0 MB of 10.0 MB", false],
        [event({ state: "waiting", speed: 0, eta: 0 }), "3.0 MB of 10.0 MB · Waiting for the website…", true],
        [event({ state: "retrying", attempt: 2, attempts: 5, speed: 0, eta: 0 }), "3.0 MB of 10.0 MB · Connection lost — resuming (2 of 5)…", true],
        [event({ state: "retrying", speed: 0 }), "3.0 MB of 10.0 MB · Connection lost — resuming…", true],
        [event({ received: 5 * kMiB + 1, total: 0 }), "5.0 MB", false],
        [event({ received: "lots" }), "", false],
      ];
      for (const [payload, note, trouble] of cases) {
        await launcher.emit("download-progress", payload);
        assert.equal(await launcher.text("#progressNote"), note, JSON.stringify(payload));
        assert.equal(await launcher.page.locator("#progressNote.progress-trouble").count(), trouble ? 1 : 0);
      }
      assert.equal(await launcher.page.locator("#progressBar").getAttribute("aria-label"), "Downloading game cache...");
      // The specified details text is unchanged by the new keys.
      assert.equal(await launcher.text("#progressDetails"), "Downloading game cache... — 30% · 812.4 KB/s · ETA 9s");
      download.resolve(null);
      await launcher.waitForStartup();
      assert.equal(await launcher.page.locator("#progressBar").getAttribute("aria-label"), "Download progress");
    } finally {
      await launcher.close();
    }
  });

  test("is announced in steps: every quarter, a stall, a retry, the end", async () => {
    const download = deferred();
    const launcher = await harness.open({ handlers: { check_cache_updates: kCacheUpdate, download_cache: () => download.promise } });
    try {
      await launcher.waitForCall("download_cache");
      await launcher.page.evaluate(() => {
        window.__announced = [];
        new MutationObserver(() => window.__announced.push(document.getElementById("progressAnnouncer").textContent)).observe(
          document.getElementById("progressAnnouncer"),
          { childList: true, characterData: true, subtree: true },
        );
      });
      for (const percentage of [0, 5, 10, 20, 30, 40]) await launcher.emit("download-progress", event({ percentage }));
      await launcher.emit("download-progress", event({ percentage: 40, state: "waiting" }));
      await launcher.emit("download-progress", event({ percentage: 40, state: "waiting" }));
      await launcher.emit("download-progress", event({ percentage: 40, state: "retrying", attempt: 2, attempts: 5 }));
      for (const percentage of [45, 55, 60, 80, 99, 100]) await launcher.emit("download-progress", event({ percentage }));
      const label = "Downloading game cache...";
      assert.deepEqual(await launcher.page.evaluate(() => window.__announced), [
        `${label} 30%`,
        `${label} Waiting for the website…`,
        `${label} Connection lost — resuming (2 of 5)…`,
        `${label} 55%`,
        `${label} 80%`,
        `${label} 100%`,
      ]);
      assert.equal(await launcher.page.locator("#progressAnnouncer").getAttribute("aria-live"), "polite");
      assert.equal(await launcher.page.locator("#progressBar").getAttribute("aria-live"), null);
    } finally {
      await launcher.close();
    }
  });

  // The figures wrap within the sidebar rather than run out of it: every one of them is
  // on screen, nothing is cut, and the area pushes nothing under the panel below it.
  for (const viewport of [{ width: 900, height: 560 }, { width: 1280, height: 720 }]) {
    test(`keeps percent, speed and time left in view at ${viewport.width} × ${viewport.height}`, async () => {
      const download = deferred();
      const launcher = await harness.open({
        handlers: { check_for_updates: kClientUpdate, download_update: () => download.promise },
        contextOptions: { viewport, reducedMotion: "reduce" },
      });
      try {
        await launcher.waitForCall("download_update");
        await launcher.emit(
          "download-progress",
          event({ percentage: 43, speed: 1456.3, eta: 12345, label: "Downloading client update...", received: 123 * kMiB, total: 286 * kMiB, state: "retrying", attempt: 2, attempts: 5 }),
        );
        // The panels rise into place as the page opens; they are measured where they end up.
        await launcher.page.evaluate(() => Promise.all(document.getAnimations().map((animation) => animation.finished)));
        const fit = await launcher.page.evaluate(() => {
          const box = (id) => document.getElementById(id).getBoundingClientRect();
          const details = document.getElementById("progressDetails");
          const panel = document.querySelector(".sidebar-panel").getBoundingClientRect();
          const inside = (rect) => rect.left >= panel.left - 0.5 && rect.right <= panel.right + 0.5 && rect.bottom <= window.innerHeight;
          const range = document.createRange();
          range.selectNodeContents(details);
          const text = range.getBoundingClientRect();
          return {
            detailsInside: inside(box("progressDetails")) && inside(text),
            noteInside: inside(box("progressNote")),
            cancelInside: inside(box("cancelDownloadButton")),
            clipped: details.scrollWidth > details.clientWidth || getComputedStyle(details).textOverflow === "ellipsis",
            cancelBesideDetails: Math.abs(box("cancelDownloadButton").top - box("progressDetails").top) < box("progressDetails").height,
            belowPanelStart: box("progressContainer").bottom <= document.querySelector(".account-section").getBoundingClientRect().top,
          };
        });
        assert.deepEqual(fit, {
          detailsInside: true,
          noteInside: true,
          cancelInside: true,
          clipped: false,
          cancelBesideDetails: true,
          belowPanelStart: true,
        });
        const folder = process.env.MORVANE_SCREENSHOTS;
        if (folder) {
          mkdirSync(folder, { recursive: true });
          await launcher.page.screenshot({ path: join(folder, `progress-${viewport.width}x${viewport.height}.png`) });
        }
      } finally {
        await launcher.close();
      }
    });
  }
});

test("a failed step after a cancel keeps its own error", async () => {
  const launcher = await harness.open({
    handlers: { check_cache_updates: kCacheUpdate, download_cache: () => fail("Failed to read download stream: transfer closed with 29547715 bytes remaining to read") },
  });
  try {
    await launcher.waitForStartup();
    assert.equal(await launcher.text("#status"), "Game cache is not up to date: Failed to read download stream: transfer closed with 29547715 bytes remaining to read");
    assert.ok(!(await launcher.statusHistory()).includes("Ready to play!"));
  } finally {
    await launcher.close();
  }
});
