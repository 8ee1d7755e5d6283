// The page against the real native side: morvane-cli's bridge answers every command,
// with a temporary HOME and a loopback website, from start-up to "Ready to play!".
import assert from "node:assert/strict";
import { existsSync } from "node:fs";
import { mkdtemp, readFile, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { kWebsiteCacheVersion, kWebsiteClientVersion, startLoopbackWebsite } from "./helpers/loopback-website.mjs";
import { RelayBackend } from "./helpers/relay.mjs";

const cli = process.env.MORVANE_CLI;
const skip = cli && existsSync(cli) ? false : "MORVANE_CLI does not name a built morvane-cli";

async function findFile(folder, name) {
  for (const entry of await readdir(folder, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath ?? entry.path, entry.name);
  }
  return null;
}

const harness = new PageHarness();
let website;
let home;
before(async () => {
  if (skip) return;
  await harness.start();
  website = await startLoopbackWebsite();
  home = await mkdtemp(join(tmpdir(), "morvane-page-home-"));
});
after(async () => {
  if (skip) return;
  await harness.stop();
  await website.close();
  await rm(home, { recursive: true, force: true });
});

test("start-up downloads the client and the cache and ends ready to play", { skip, timeout: 180_000 }, async () => {
  const backend = new RelayBackend({ cli, website: website.origin, home });
  const launcher = await harness.open({ backend });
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
    assert.equal(await launcher.text("#versionText"), `Launcher v1.4.4 · Client ${kWebsiteClientVersion}`);
    assert.equal(await launcher.page.locator(".update-card h4").textContent(), "Storm season");

    const jarPath = await findFile(home, "client.jar");
    assert.ok(jarPath, "client.jar was not written");
    assert.deepEqual(await readFile(jarPath), website.jar);
    const cacheVersion = await findFile(home, "cache_version.txt");
    assert.equal((await readFile(cacheVersion, "utf8")).trim(), kWebsiteCacheVersion);
    assert.ok(await findFile(home, "kelvaran.dat"));

    const labels = new Set(backend.events.map((event) => event.payload.label));
    assert.deepEqual([...labels].sort(), ["Downloading client update...", "Downloading game cache..."]);
    const log = await readFile(await findFile(home, "launcher.log"), "utf8");
    assert.match(log, /^\[\d{4}-\d\d-\d\dT[\d:.]+Z\] \[INFO\] === Morvane Launcher Starting ===$/m);
    assert.match(log, /\[INFO\] === Launcher Initialization Complete ===$/m);
    assert.deepEqual(launcher.pageErrors, []);
  } finally {
    await launcher.close();
    if (backend.stderr) console.log(backend.stderr);
  }
});
