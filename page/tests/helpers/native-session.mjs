// Shared set-up of the tests that run the page against the real native side: the
// built morvane-cli, a browser, a loopback website and a temporary HOME per file.
import { existsSync } from "node:fs";
import { mkdtemp, readdir, rm } from "node:fs/promises";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { after, before } from "node:test";

import { PageHarness } from "./harness.mjs";
import { startLoopbackWebsite } from "./loopback-website.mjs";
import { RelayBackend } from "./relay.mjs";

export const cli = process.env.MORVANE_CLI;
export const skip = cli && existsSync(cli) ? false : "MORVANE_CLI does not name a built morvane-cli";

export async function findFile(folder, name) {
  for (const entry of await readdir(folder, { withFileTypes: true, recursive: true })) {
    if (entry.isFile() && entry.name === name) return join(entry.parentPath ?? entry.path, entry.name);
  }
  return null;
}

// Registers the file's before and after hooks; the returned session is usable
// inside the tests.
export function nativeSession(homePrefix) {
  const session = { harness: new PageHarness(), website: null, home: null, backend: null };
  // Opens the page with a fresh relay to the native side, kept as session.backend.
  session.open = () => {
    session.backend = new RelayBackend({ cli, website: session.website.origin, home: session.home });
    return session.harness.open({ backend: session.backend });
  };
  before(async () => {
    if (skip) return;
    await session.harness.start();
    session.website = await startLoopbackWebsite();
    session.home = await mkdtemp(join(tmpdir(), homePrefix));
  });
  after(async () => {
    if (skip) return;
    await session.harness.stop();
    await session.website.close();
    await rm(session.home, { recursive: true, force: true });
  });
  return session;
}
