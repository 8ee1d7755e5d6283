// The page against the real native side: morvane-cli's bridge answers every command,
// with a temporary HOME and a loopback website, from start-up to "Ready to play!".
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { test } from "node:test";

import { kLauncherVersion } from "./helpers/launcher-version.mjs";
import { kWebsiteCacheVersion, kWebsiteClientVersion } from "./helpers/loopback-website.mjs";
import { findFile, nativeSession, skip } from "./helpers/native-session.mjs";

const session = nativeSession("morvane-page-home-");

test("start-up downloads the client and the cache and ends ready to play", { skip, timeout: 180_000 }, async () => {
  const launcher = await session.open();
  try {
    // Either end of the check; a failure shows its whole course instead of a time-out.
    await launcher.page.waitForFunction(
      () => ["Ready to play!", "Update check failed - Ready to play anyway"].includes(document.getElementById("status").textContent),
      null,
      { timeout: 150_000, polling: 50 },
    );
    const history = await launcher.statusHistory();
    assert.equal(history.at(-1), "Ready to play!", history.join(" | "));
    assert.ok(!history.some((text) => text.startsWith("Download failed")), history.join(" | "));
    await launcher.waitForStartup();
    assert.equal(await launcher.isDisabled("#playButton"), false);
    assert.equal(await launcher.text("#versionText"), `Launcher v${kLauncherVersion} · Client ${kWebsiteClientVersion}`);
    assert.equal(await launcher.page.locator(".update-card h4").textContent(), "Storm season");

    const jarPath = await findFile(session.home, "client.jar");
    assert.ok(jarPath, "client.jar was not written");
    assert.deepEqual(await readFile(jarPath), session.website.jar);
    const cacheVersion = await findFile(session.home, "cache_version.txt");
    assert.equal((await readFile(cacheVersion, "utf8")).trim(), kWebsiteCacheVersion);
    assert.ok(await findFile(session.home, "kelvaran.dat"));

    const labels = new Set(session.backend.events.map((event) => event.payload.label));
    assert.deepEqual([...labels].sort(), ["Downloading client update...", "Downloading game cache..."]);
    const log = await readFile(await findFile(session.home, "launcher.log"), "utf8");
    assert.match(log, /^\[\d{4}-\d\d-\d\dT[\d:.]+Z\] \[INFO\] === Morvane Launcher Starting ===$/m);
    assert.match(log, /\[INFO\] === Launcher Initialization Complete ===$/m);
    assert.deepEqual(launcher.pageErrors, []);
  } finally {
    await launcher.close();
    if (session.backend.stderr) console.log(session.backend.stderr);
  }
});
