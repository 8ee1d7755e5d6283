// Stored lists the page did not write itself: records sharing an id each keep their
// own identity, and more Quick Play marks than allowed never send more logins.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { answerDialog, character, lastSavedCharacters, openWith } from "./shared-steps.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

// Three records, the second and third with the first one's id.
const kShared = [
  character("1700000000001", "Ashara", { passwordHash: "ember-pass" }),
  character("1700000000001", "Brannoc", { passwordHash: "storm-pass", quickLaunch: true }),
  character("1700000000001", "Corvin", { passwordHash: "gale-pass" }),
];

async function optionValues(page) {
  return page.locator("#characterSelect option").evaluateAll((options) => options.map((o) => o.value));
}

describe("records sharing an id", () => {
  test("each gets an id of its own, kept in memory until the next save", async () => {
    const launcher = await openWith(harness, kShared);
    const { page } = launcher;
    try {
      const ids = await optionValues(page);
      assert.equal(ids[0], "1700000000001");
      assert.equal(new Set(ids).size, 3, `ids ${ids}`);
      assert.equal(launcher.callsOf("save_characters").length, 0);
      await page.click("#characterManagement");
      await page.click('.quick-launch-checkbox >> nth=2');
      const saved = lastSavedCharacters(launcher);
      assert.deepEqual(saved.map((c) => [c.id, c.username, c.passwordHash]), [
        [ids[0], "Ashara", "ember-pass"],
        [ids[1], "Brannoc", "storm-pass"],
        [ids[2], "Corvin", "gale-pass"],
      ]);
    } finally {
      await launcher.close();
    }
  });

  test("Play logs in as the chosen one", async () => {
    const launcher = await openWith(harness, kShared);
    const { page } = launcher;
    try {
      const ids = await optionValues(page);
      for (const [index, expected] of [
        [2, { username: "Corvin", password: "gale-pass" }],
        [0, { username: "Ashara", password: "ember-pass" }],
      ]) {
        await page.selectOption("#characterSelect", ids[index]);
        await page.click("#playButton");
        await launcher.waitForStatus("Client launched successfully");
        assert.deepEqual(launcher.callsOf("launch_client").at(-1).args, expected);
        await launcher.waitForStatus("Ready to play!");
      }
    } finally {
      await launcher.close();
    }
  });

  test("Quick Launch and Delete act on their own row; Quick Play sends the marked ones", async () => {
    const launcher = await openWith(harness, kShared);
    const { page } = launcher;
    try {
      await page.click("#characterManagement");
      // Corvin's mark goes on Corvin, not on Ashara.
      await page.click('.quick-launch-checkbox >> nth=2');
      assert.deepEqual(
        lastSavedCharacters(launcher).map((c) => [c.username, c.quickLaunch]),
        [
          ["Ashara", false],
          ["Brannoc", true],
          ["Corvin", true],
        ],
      );
      // Deleting Brannoc deletes Brannoc.
      await page.click('.delete-btn >> nth=1');
      await answerDialog(launcher, "#alertOkBtn");
      assert.deepEqual(
        lastSavedCharacters(launcher).map((c) => c.username),
        ["Ashara", "Corvin"],
      );
      await page.click("#closeCharacterModalBtn");
      await page.click("#quickPlayButton");
      await launcher.waitForCall("launch_quick_play");
      assert.deepEqual(launcher.callsOf("launch_quick_play")[0].args.credentials, [
        { username: "Corvin", password: "gale-pass" },
      ]);
    } finally {
      await launcher.close();
    }
  });
});

describe("more Quick Play marks than allowed", () => {
  test("the first two in list order keep theirs; Quick Play sends two logins", async () => {
    const five = ["Ashara", "Brannoc", "Corvin", "Dagny", "Eirik"].map((name, index) =>
      character(String(index + 1), name, { passwordHash: `pw-${name}`, quickLaunch: true }),
    );
    const launcher = await openWith(harness, five);
    const { page } = launcher;
    try {
      assert.equal(await launcher.text("#quickPlayCount"), "2 characters enabled");
      await page.click("#quickPlayButton");
      await launcher.waitForCall("launch_quick_play");
      assert.deepEqual(launcher.callsOf("launch_quick_play")[0].args.credentials, [
        { username: "Ashara", password: "pw-Ashara" },
        { username: "Brannoc", password: "pw-Brannoc" },
      ]);
      await launcher.waitForStatus("Launched 2 clients with Quick Play");
      // A third tick is refused as with any list at the limit.
      await page.click("#characterManagement");
      await page.click('.quick-launch-checkbox >> nth=2');
      assert.deepEqual(await answerDialog(launcher), {
        title: "Quick Play Limit",
        message: "Maximum 2 characters can have Quick Play enabled",
      });
    } finally {
      await launcher.close();
    }
  });
});
