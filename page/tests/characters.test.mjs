// Character management: the rules of the list, the selection, the dialog and the
// sidebar selector, driven through the page as the player would.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { answerDialog, character, isActive, lastSavedCharacters, openWith as openWithHarness } from "./shared-steps.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const openWith = (characters, handlers) => openWithHarness(harness, characters, handlers);

async function openDialog(launcher) {
  await launcher.page.click("#characterManagement");
  assert.equal(await isActive(launcher, "characterModal"), true);
}

async function submitNew(launcher, { username, password, quick = false }) {
  const page = launcher.page;
  await page.fill("#newUsername", username);
  await page.fill("#newPassword", password);
  await page.setChecked("#newQuickLaunch", quick);
  await page.click("#addCharacterBtn");
  return answerDialog(launcher);
}

function tableUsernames(launcher) {
  return launcher.page.locator("#characterTableBody .character-username").allTextContents();
}

function selectorState(launcher) {
  return launcher.page.evaluate(() => {
    const select = document.getElementById("characterSelect");
    return {
      disabled: select.disabled,
      options: Array.from(select.options).map((option) => [option.value, option.textContent]),
      value: select.value,
    };
  });
}

describe("adding characters", () => {
  test("rules, their order and what is stored", async () => {
    const launcher = await openWith([character("1", "Aldric")]);
    try {
      await openDialog(launcher);
      const error = (message) => ({ title: "Error", message });
      const cases = [
        { input: { username: "", password: "secret" }, shown: error("Username and password are required") },
        { input: { username: "Bryn", password: "" }, shown: error("Username and password are required") },
        // Blank after trimming counts as empty, and emptiness is checked before length.
        { input: { username: "   ", password: "ab" }, shown: error("Username and password are required") },
        { input: { username: "Bryn", password: "ab" }, shown: error("Password must be at least 3 characters for auto-login") },
        { input: { username: "aLDRIC", password: "secret" }, shown: error("Character with this username already exists") },
        { input: { username: " Aldric ", password: "secret" }, shown: error("Character with this username already exists") },
        {
          input: { username: "  Cara Vell  ", password: " p w " },
          shown: { title: "Success", message: 'Character "Cara Vell" added successfully!' },
          stored: { username: "Cara Vell", passwordHash: " p w ", quickLaunch: false },
        },
        {
          input: { username: "Dace", password: "abc", quick: true },
          shown: { title: "Success", message: 'Character "Dace" added successfully!' },
          stored: { username: "Dace", passwordHash: "abc", quickLaunch: true },
        },
      ];
      for (const { input, shown, stored } of cases) {
        const savesBefore = launcher.callsOf("save_characters").length;
        assert.deepEqual(await submitNew(launcher, input), shown, JSON.stringify(input));
        const fields = await launcher.page.evaluate(() => ["newUsername", "newPassword"].map((id) => document.getElementById(id).value));
        if (!stored) {
          // A refused character changes nothing and keeps what was typed.
          assert.deepEqual(fields, [input.username, input.password]);
          assert.equal(launcher.callsOf("save_characters").length, savesBefore);
          continue;
        }
        assert.deepEqual(fields, ["", ""]);
        assert.equal(await launcher.page.isChecked("#newQuickLaunch"), false);
        const saved = await launcher.waitForCall("save_characters", savesBefore + 1);
        const record = saved.args.characters.at(-1);
        assert.deepEqual(Object.keys(record), ["id", "username", "passwordHash", "quickLaunch", "createdAt"]);
        assert.deepEqual({ username: record.username, passwordHash: record.passwordHash, quickLaunch: record.quickLaunch }, stored);
        assert.match(record.id, /^\d{13}$/);
        assert.match(record.createdAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
        assert.equal(Date.parse(record.createdAt), Number(record.id));
      }
      assert.deepEqual(await tableUsernames(launcher), ["Aldric", "Cara Vell", "Dace"]);
      assert.equal(await launcher.text("#characterCount"), "3 / 15 characters");
      // Selection was made at load and is not moved by additions.
      assert.equal((await selectorState(launcher)).value, "1");
    } finally {
      await launcher.close();
    }
  });

  test("the first character added to an empty list becomes the selection", async () => {
    const launcher = await openWith([]);
    try {
      assert.deepEqual(await selectorState(launcher), { disabled: true, options: [["", "No character selected"]], value: "" });
      await openDialog(launcher);
      assert.equal(await launcher.text("#characterTableBody tr.no-characters td[colspan='3']"), "No characters added yet");
      assert.equal(await launcher.text("#characterCount"), "0 / 15 characters");
      await submitNew(launcher, { username: "Eska", password: "pass" });
      const state = await selectorState(launcher);
      assert.equal(state.disabled, false);
      assert.deepEqual(state.options.map(([, text]) => text), ["Eska"]);
      assert.equal(state.value, lastSavedCharacters(launcher)[0].id);
    } finally {
      await launcher.close();
    }
  });

  test("fifteen characters disable Add, and the rule refuses a sixteenth before anything else", async () => {
    const fifteen = Array.from({ length: 15 }, (_, index) => character(String(index + 1), `Hero${index + 1}`));
    const launcher = await openWith(fifteen);
    try {
      await openDialog(launcher);
      assert.equal(await launcher.text("#characterCount"), "15 / 15 characters");
      assert.equal(await launcher.isDisabled("#addCharacterBtn"), true);
      // Empty fields would fail the next rule; the limit is checked first.
      await launcher.page.evaluate(() => (document.getElementById("addCharacterBtn").disabled = false));
      assert.deepEqual(await submitNew(launcher, { username: "", password: "" }), {
        title: "Error",
        message: "Maximum 15 characters allowed",
      });
      assert.equal(launcher.callsOf("save_characters").length, 0);
    } finally {
      await launcher.close();
    }
  });
});

describe("Quick Play marks", () => {
  test("at most two: a third tick is refused and put back; a new Quick Play character replaces both", async () => {
    const launcher = await openWith([
      character("1", "Aldric", { quickLaunch: true }),
      character("2", "Bryn"),
      character("3", "Cara", { quickLaunch: true }),
    ]);
    const page = launcher.page;
    const box = (id) => page.locator(`.quick-launch-checkbox[data-id="${id}"]`);
    try {
      assert.equal(await launcher.text("#quickPlayCount"), "2 characters enabled");
      await openDialog(launcher);
      assert.equal(await page.locator("#quickPlayLimitInfo").evaluate((node) => getComputedStyle(node).display), "flex");
      const note = (await launcher.text("#quickPlayLimitInfo")).trim().replace(/\s+/g, " ");
      assert.equal(note, "ℹ Maximum 2 characters can have Quick Play enabled. Disable one to enable another.");

      await box("2").click();
      assert.deepEqual(await answerDialog(launcher), {
        title: "Quick Play Limit",
        message: "Maximum 2 characters can have Quick Play enabled",
      });
      assert.equal(await box("2").isChecked(), false);
      assert.equal(launcher.callsOf("save_characters").length, 0);

      await box("1").click();
      const saved = (await launcher.waitForCall("save_characters")).args.characters;
      assert.deepEqual(saved.map((c) => c.quickLaunch), [false, false, true]);
      assert.equal(await page.locator("#quickPlayLimitInfo").isHidden(), true);
      assert.equal(await launcher.text("#quickPlayCount"), "1 character enabled");
      assert.deepEqual(await page.locator("#characterTableBody .quick-launch-badge").count(), 1);

      await box("2").click();
      await launcher.waitForCall("save_characters", 2);
      await submitNew(launcher, { username: "Dace", password: "secret", quick: true });
      await launcher.waitForCall("save_characters", 3);
      assert.deepEqual(lastSavedCharacters(launcher).map((c) => [c.username, c.quickLaunch]), [
        ["Aldric", false],
        ["Bryn", false],
        ["Cara", false],
        ["Dace", true],
      ]);
      assert.equal(await launcher.text("#quickPlayCount"), "1 character enabled");
      const options = (await selectorState(launcher)).options.map(([, text]) => text);
      assert.deepEqual(options, ["Aldric", "Bryn", "Cara", "Dace (Quick Launch)"]);
    } finally {
      await launcher.close();
    }
  });

  test("the first start selects the first Quick Play character, and choosing another is not saved", async () => {
    const launcher = await openWith([
      character("1", "Aldric"),
      character("2", "Bryn", { quickLaunch: true }),
      character("3", "Cara"),
    ]);
    try {
      assert.equal((await selectorState(launcher)).value, "2");
      await launcher.page.selectOption("#characterSelect", "3");
      await launcher.page.click("#playButton");
      const launch = await launcher.waitForCall("launch_client");
      assert.deepEqual(launch.args, { username: "Cara", password: "pw-3" });
      assert.equal(launcher.callsOf("save_characters").length, 0);
    } finally {
      await launcher.close();
    }
  });
});

describe("deleting characters", () => {
  test("confirmation, Cancel, and the selection moving to the first remaining character", async () => {
    const launcher = await openWith([
      character("1", "Aldric"),
      character("2", "Bryn", { quickLaunch: true }),
      character("3", "Cara", { quickLaunch: true }),
    ]);
    const page = launcher.page;
    const remove = (id) => page.click(`.delete-btn[data-id="${id}"]`);
    try {
      await openDialog(launcher);
      await remove("2");
      assert.equal(await page.locator("#alertOkBtn").textContent(), "Delete");
      assert.deepEqual(await answerDialog(launcher, "#alertCancelBtn"), {
        title: "Delete Character",
        message: 'Are you sure you want to delete character "Bryn"?',
      });
      assert.deepEqual(await tableUsernames(launcher), ["Aldric", "Bryn", "Cara"]);
      assert.equal(launcher.callsOf("save_characters").length, 0);

      // The selected one goes: the first remaining takes over, not the Quick Play one.
      await remove("2");
      await answerDialog(launcher, "#alertOkBtn");
      await launcher.waitForCall("save_characters");
      assert.deepEqual(await tableUsernames(launcher), ["Aldric", "Cara"]);
      assert.equal((await selectorState(launcher)).value, "1");

      await remove("3");
      await answerDialog(launcher, "#alertOkBtn");
      await remove("1");
      await answerDialog(launcher, "#alertOkBtn");
      await launcher.waitForCall("save_characters", 3);
      assert.deepEqual(lastSavedCharacters(launcher), []);
      assert.deepEqual(await selectorState(launcher), { disabled: true, options: [["", "No character selected"]], value: "" });
      assert.equal(await launcher.text("#characterTableBody"), "No characters added yet");
      assert.equal(await launcher.text("#characterCount"), "0 / 15 characters");
      assert.equal(await launcher.text("#quickPlayCount"), "0 characters enabled");
      assert.equal(await launcher.isDisabled("#quickPlayButton"), true);
      assert.equal(await page.locator("#quickPlayLimitInfo").isHidden(), true);
      await page.click("#closeCharacterModalBtn");
      await page.click("#playButton");
      assert.deepEqual((await launcher.waitForCall("launch_client")).args, { username: "", password: "" });
    } finally {
      await launcher.close();
    }
  });
});

describe("the dialog", () => {
  test("markup in names shows literally; typed fields survive closing; every way out closes", async () => {
    const hostile = `<img src=x onerror="window.__owned=1">&amp;'"`;
    const launcher = await openWith([character(`7"><b>`, hostile, { quickLaunch: true })]);
    const page = launcher.page;
    try {
      await openDialog(launcher);
      assert.deepEqual(await tableUsernames(launcher), [hostile]);
      assert.equal(await page.locator("#characterTableBody img, #characterTableBody b").count(), 0);
      assert.equal(await page.locator(".quick-launch-checkbox").getAttribute("data-id"), `7"><b>`);
      // Longer than the list shows: shortened there, whole in its accessible name.
      assert.deepEqual((await selectorState(launcher)).options, [[`7"><b>`, `${hostile.slice(0, 23)}… (Quick Launch)`]]);
      assert.equal(await page.locator("#characterSelect option").getAttribute("aria-label"), `${hostile} (Quick Launch)`);
      assert.equal(await page.evaluate(() => window.__owned), undefined);

      await page.fill("#newUsername", "Half typed");
      for (const close of ["#closeCharacterModal", "#closeCharacterModalBtn", "backdrop"]) {
        if (close === "backdrop") await page.mouse.click(10, 360);
        else await page.click(close);
        assert.equal(await isActive(launcher, "characterModal"), false, close);
        await openDialog(launcher);
      }
      // A click inside the panel is not a click on the backdrop.
      await page.click("#characterModal .add-character-section h3");
      assert.equal(await isActive(launcher, "characterModal"), true);
      assert.equal(await page.inputValue("#newUsername"), "Half typed");
    } finally {
      await launcher.close();
    }
  });
});
