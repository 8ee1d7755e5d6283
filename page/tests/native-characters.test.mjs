// Characters added in the dialog survive a reload through the real native store, and
// the file on disk never holds a password in the clear.
import assert from "node:assert/strict";
import { readFile } from "node:fs/promises";
import { test } from "node:test";

import { findFile, nativeSession, skip } from "./helpers/native-session.mjs";
import { answerDialog } from "./shared-steps.mjs";

const kCompleted = "=== Launcher Initialization Complete ===";

async function waitForStartups(launcher, count) {
  const deadline = Date.now() + 150_000;
  while (launcher.loggedMessages().filter((line) => line === kCompleted).length < count) {
    if (Date.now() > deadline) throw new Error(`start-up ${count} did not complete; calls: ${launcher.commandNames()}`);
    await new Promise((tick) => setTimeout(tick, 50));
  }
}

const session = nativeSession("morvane-page-characters-");

test("two characters added in the dialog come back after a reload", { skip, timeout: 400_000 }, async () => {
  const launcher = await session.open();
  const page = launcher.page;
  const added = [
    { username: "Aldric", password: "Sekret-Alpha-93", quick: false },
    { username: "Bryn Vale", password: " spaced Beta pass ", quick: true },
  ];
  try {
    await waitForStartups(launcher, 1);
    await page.click("#characterManagement");
    for (const { username, password, quick } of added) {
      await page.fill("#newUsername", username);
      await page.fill("#newPassword", password);
      await page.setChecked("#newQuickLaunch", quick);
      await page.click("#addCharacterBtn");
      assert.equal((await answerDialog(launcher)).title, "Success");
    }
    await launcher.waitForCall("save_characters", 2);

    await page.reload();
    await waitForStartups(launcher, 2);
    const options = await page.locator("#characterSelect option").evaluateAll((nodes) =>
      nodes.map((node) => [node.textContent, node.selected]),
    );
    assert.deepEqual(options, [
      ["Aldric", false],
      ["Bryn Vale (Quick Launch)", true],
    ]);
    assert.equal(await launcher.text("#quickPlayCount"), "1 character enabled");
    await page.click("#characterManagement");
    assert.deepEqual(await page.locator(".quick-launch-checkbox").evaluateAll((boxes) => boxes.map((box) => box.checked)), [
      false,
      true,
    ]);

    const stored = await session.backend.invoke("get_characters", {});
    assert.deepEqual(
      stored.ok.map((record) => [record.username, record.passwordHash, record.quickLaunch]),
      added.map(({ username, password, quick }) => [username, password, quick]),
    );
    const file = await readFile(await findFile(session.home, "characters.json"), "utf8");
    assert.match(file, /"username": "Bryn Vale"/);
    for (const { password } of added) assert.equal(file.includes(password.trim()), false, "a password is in the clear");
    assert.deepEqual(launcher.pageErrors, []);
  } finally {
    await launcher.close();
    if (session.backend.stderr) console.log(session.backend.stderr);
  }
});
