// Passwords that older launchers stored encrypted are turned into usable ones at load,
// saved back once, and launched with; the vectors come from the openssl tool itself.
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { character } from "./shared-steps.mjs";

// The pass phrase older launchers encrypted with; the page has to use the same one.
const kLegacyPassPhrase = "$2b$11$Tq3HwNe8XbLr5UoZp1GdYc";

function opensslEncrypt(plain, passPhrase = kLegacyPassPhrase) {
  const args = ["enc", "-aes-256-cbc", "-md", "md5", "-salt", "-base64", "-A", "-pass", `pass:${passPhrase}`];
  const encrypted = execFileSync("openssl", args, { input: Buffer.from(plain, "utf8"), stdio: ["pipe", "pipe", "ignore"] });
  return encrypted.toString("ascii").trim();
}

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

describe("legacy passwords", () => {
  test("decrypted at load, saved back once without the old field, launched with", async () => {
    const wrongKey = opensslEncrypt("not for us", "another pass phrase");
    const emptyPlain = opensslEncrypt("");
    const cases = [
      // [stored record fields, usable password, migrated]
      [{ passwordHash: opensslEncrypt("hunter2") }, "hunter2", true],
      [{ passwordHash: opensslEncrypt("Pässwörd ✓ with spaces ") }, "Pässwörd ✓ with spaces ", true],
      [{ passwordHash: "", password: opensslEncrypt("from-old-field") }, "from-old-field", true],
      [{ passwordHash: undefined, password: "plain-old-field" }, "plain-old-field", true],
      // Values that do not decrypt stay as stored and are used as they are.
      [{ passwordHash: wrongKey }, wrongKey, false],
      [{ passwordHash: "U2FsdGVkX1 not base64 at all" }, "U2FsdGVkX1 not base64 at all", false],
      [{ passwordHash: emptyPlain }, emptyPlain, false],
      [{ passwordHash: "already plain" }, "already plain", false],
    ];
    const stored = cases.map(([fields], index) => {
      const record = character(String(index + 1), `Hero${index + 1}`, { quickLaunch: index < 2 });
      for (const [key, value] of Object.entries(fields)) {
        if (value === undefined) delete record[key];
        else record[key] = value;
      }
      return record;
    });
    const launcher = await harness.open({ handlers: { get_characters: () => structuredClone(stored) } });
    try {
      await launcher.waitForStartup();
      const saves = launcher.callsOf("save_characters");
      assert.equal(saves.length, 1);
      const saved = saves[0].args.characters;
      assert.deepEqual(
        saved.map((record) => record.passwordHash),
        cases.map(([, usable]) => usable),
      );
      assert.equal(saved.some((record) => "password" in record), false);
      for (const [index, [, , migrated]] of cases.entries()) {
        if (!migrated) assert.deepEqual(saved[index], stored[index], `record ${index + 1} is kept as stored`);
      }
      assert.equal(
        launcher.console.filter((line) => line.text.startsWith("Failed to migrate encrypted password; treating as plaintext")).length >= 2,
        true,
      );

      await launcher.page.click("#quickPlayButton");
      const quickPlay = await launcher.waitForCall("launch_quick_play");
      assert.deepEqual(quickPlay.args.credentials, [
        { username: "Hero1", password: "hunter2" },
        { username: "Hero2", password: "Pässwörd ✓ with spaces " },
      ]);
      await launcher.page.selectOption("#characterSelect", "5");
      await launcher.page.click("#playButton");
      assert.deepEqual((await launcher.waitForCall("launch_client")).args, { username: "Hero5", password: wrongKey });
    } finally {
      await launcher.close();
    }
  });

  test("a list with nothing to migrate is not saved at load; a failed migration save keeps the migrated list", async () => {
    const plain = [character("1", "Aldric", { quickLaunch: true })];
    const untouched = await harness.open({ handlers: { get_characters: () => plain } });
    try {
      await untouched.waitForStartup();
      assert.equal(untouched.callsOf("save_characters").length, 0);
    } finally {
      await untouched.close();
    }

    const legacy = [character("1", "Aldric", { quickLaunch: true, passwordHash: opensslEncrypt("hunter2") })];
    const launcher = await harness.open({
      handlers: {
        get_characters: () => legacy,
        save_characters: () => {
          throw new Error("Access is denied. (os error 5)");
        },
      },
    });
    try {
      await launcher.waitForStartup();
      assert.equal(launcher.console.some((line) => line.text.startsWith("Failed to save characters:")), true);
      await launcher.page.click("#playButton");
      assert.deepEqual((await launcher.waitForCall("launch_client")).args, { username: "Aldric", password: "hunter2" });
    } finally {
      await launcher.close();
    }
  });
});
