// What assistive technology and the keyboard make of the page: axe in every state a
// player meets, the names and roles Chromium's accessibility tree gives the controls,
// news cards and tooltips without a mouse, and a page that stands still on request.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { seriousViolations } from "./helpers/axe.mjs";
import { contrastFailures } from "./helpers/contrast.mjs";
import { deferred, fail, kLatestClientVersion } from "./helpers/fake-shell.mjs";
import { kWaitBudgetMs, PageHarness } from "./helpers/harness.mjs";
import { character, keepTrafficOnLoopback } from "./shared-steps.mjs";

keepTrafficOnLoopback();
const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

const kCharacters = [character("1", "Aldric", { quickLaunch: true }), character("2", "Bryn")];
const kNews = {
  success: true,
  updates: [
    {
      title: "Storm season",
      slug: "storm-season",
      date: "2025-05-30T10:00:00+00:00",
      excerpt: "Skies darken.",
      featured_image: "/images/storm.png",
    },
    { title: "Patch notes", slug: "patch-notes", date: "2025-05-01T10:00:00+00:00" },
  ],
};

// The name and role Chromium itself gives the element, as a screen reader gets them.
async function accessibleNode(page, selector) {
  const session = await page.context().newCDPSession(page);
  try {
    const { root } = await session.send("DOM.getDocument");
    const { nodeId } = await session.send("DOM.querySelector", { nodeId: root.nodeId, selector });
    assert.notEqual(nodeId, 0, `no element ${selector}`);
    const { nodes } = await session.send("Accessibility.getPartialAXTree", { nodeId, fetchRelatives: false });
    const properties = Object.fromEntries((nodes[0].properties ?? []).map((p) => [p.name, p.value.value]));
    return {
      role: nodes[0].role?.value,
      name: nodes[0].name?.value ?? "",
      description: nodes[0].description?.value,
      value: nodes[0].value?.value,
      ...properties,
    };
  } finally {
    await session.detach();
  }
}

async function waitForPseudoOpacity(page, selector, expected) {
  await page.waitForFunction(
    ([target, opacity]) => getComputedStyle(document.querySelector(target), "::after").opacity === opacity,
    [selector, expected],
    { timeout: kWaitBudgetMs, polling: 20 },
  );
}

describe("axe", () => {
  test("no critical or serious violation on the main view, in each dialog and in the alert", async () => {
    const download = deferred();
    const launcher = await harness.open({
      handlers: {
        get_characters: kCharacters,
        fetch_updates: kNews,
        check_for_updates: { updateAvailable: true, version: kLatestClientVersion },
        download_update: () => download.promise,
      },
    });
    const { page } = launcher;
    const check = async (state) => {
      assert.deepEqual(await seriousViolations(page), [], state);
      assert.deepEqual(await contrastFailures(page), [], state);
    };
    try {
      await launcher.waitForCall("download_update");
      await launcher.emit("download-progress", { percentage: 40, speed: 812.5, eta: 9, label: "Downloading client..." });
      await check("main view while downloading");
      download.resolve(null);
      await launcher.waitForStartup();
      await check("main view, ready");
      await page.hover("#playButton");
      await page.waitForTimeout(300);
      await check("Play under the pointer");

      await page.click("#characterManagement");
      await check("character dialog");
      await page.click(".delete-btn >> nth=1");
      await launcher.waitForText("#alertModalTitle", "Delete Character");
      await check("confirmation");
      await page.click("#alertCancelBtn");
      await page.click("#addCharacterBtn");
      await launcher.waitForText("#alertModalTitle", "Error");
      await check("alert");
      await page.click("#alertOkBtn");
      await page.click("#closeCharacterModalBtn");

      await page.click("#settingsButton");
      await check("settings dialog, General");
      await page.click('.settings-tab[data-tab="whats-new"]');
      await check("settings dialog, What's New?");
      await page.click("#closeSettings");

      await page.mouse.click(640, 420, { button: "right" });
      await page.locator("#contextMenu:not([hidden])").waitFor({ timeout: kWaitBudgetMs });
      await check("right-click menu");
    } finally {
      await launcher.close();
    }
  });

  test("no critical or serious violation and no contrast failure when things fail", async () => {
    const launcher = await harness.open({
      handlers: {
        get_characters: kCharacters,
        fetch_updates: () => fail("Failed to connect to the website"),
        check_launcher_updates: () => fail("Failed to connect to the website"),
      },
    });
    try {
      await launcher.waitForStartup();
      assert.equal(await launcher.text("#status"), "Update check failed - Ready to play anyway");
      assert.deepEqual(await seriousViolations(launcher.page), []);
      assert.deepEqual(await contrastFailures(launcher.page), []);
    } finally {
      await launcher.close();
    }
  });
});

describe("roles and names", () => {
  test("dialogs, live status, progress bar, window buttons, badges, selector and rows", async () => {
    const download = deferred();
    const launcher = await harness.open({
      handlers: {
        get_characters: kCharacters,
        check_for_updates: { updateAvailable: true, version: kLatestClientVersion },
        download_update: () => download.promise,
      },
    });
    const { page } = launcher;
    try {
      // The bar's value follows the events.
      await launcher.waitForCall("download_update");
      const bar = { role: "progressbar", name: "Download progress", valuemin: 0, valuemax: 100, value: 0 };
      const pickBar = (node) => Object.fromEntries(Object.keys(bar).map((key) => [key, node[key]]));
      assert.deepEqual(pickBar(await accessibleNode(page, ".progress-bar")), bar);
      await launcher.emit("download-progress", { percentage: 42.54, label: "Client" });
      assert.deepEqual(pickBar(await accessibleNode(page, ".progress-bar")), { ...bar, value: 42.5 });
      download.resolve(null);
      await launcher.waitForStartup();

      const cases = [
        ["#minimize", { role: "button", name: "Minimize" }],
        ["#close", { role: "button", name: "Close" }],
        ["#status", { role: "status", live: "polite" }],
        // Names read as written, not as the capitals they are drawn in; the ℹ badge's
        // text describes the selector rather than being a stop of its own.
        [
          "#characterSelect",
          {
            role: "combobox",
            name: "Characters",
            description: "Automatically login with the selected character's credentials for easy access",
          },
        ],
        [".section-header h3", { role: "heading", name: "Recent Updates", level: 2 }],
        [
          "#quickPlayButton",
          {
            role: "button",
            name: "QUICK PLAY 1 character enabled",
            description:
              "Launches all characters with Quick Play enabled at once, each with their own login credentials",
          },
        ],
        ["#characterManagement", { role: "link", name: "Character Management" }],
        [".quick-link.site-link >> nth=0", { role: "link", name: "Store" }],
      ];
      for (const [selector, expected] of cases) {
        const node = await accessibleNode(page, selector.replace(" >> nth=0", ""));
        const picked = Object.fromEntries(Object.keys(expected).map((key) => [key, node[key]]));
        assert.deepEqual(picked, expected, selector);
      }

      await page.click("#characterManagement");
      const dialogCases = [
        ["#characterModal", { role: "dialog", name: "Character Management", modal: true }],
        ['.quick-launch-checkbox[data-id="2"]', { role: "checkbox", name: "Quick Launch for Bryn" }],
        ['.delete-btn[data-id="2"]', { role: "button", name: "Delete Bryn" }],
        ["#closeCharacterModal", { role: "button", name: "Close" }],
        [".character-table thead th", { role: "columnheader", name: "Username" }],
        ["#characterTableBody tr:first-child td", { role: "cell", name: "Aldric Quick Launch" }],
      ];
      for (const [selector, expected] of dialogCases) {
        const node = await accessibleNode(page, selector);
        const picked = Object.fromEntries(Object.keys(expected).map((key) => [key, node[key]]));
        assert.deepEqual(picked, expected, selector);
      }
      await page.click('.delete-btn[data-id="2"]');
      const confirmation = await accessibleNode(page, "#customAlertModal");
      assert.deepEqual([confirmation.role, confirmation.name, confirmation.modal, confirmation.description], [
        "alertdialog",
        "Delete Character",
        true,
        'Are you sure you want to delete character "Bryn"?',
      ]);
      // Beneath the alert the character dialog is out of reach.
      assert.equal((await accessibleNode(page, "#characterModal")).role, "none");
      await page.click("#alertCancelBtn");
      await page.click("#closeCharacterModalBtn");
      await page.click("#settingsButton");
      const settings = await accessibleNode(page, "#settingsModal");
      assert.deepEqual([settings.role, settings.name, settings.modal], ["dialog", "Settings", true]);
      await page.click("#closeSettings");

    } finally {
      await launcher.close();
    }
  });
});

describe("what a screen reader hears", () => {
  test("a news card is named by its title and date, its excerpt however long is its description", async () => {
    const long = `${"The storm rolls in from the coast. ".repeat(290)}End.`;
    const news = { success: true, updates: [{ title: "Storm season", slug: "storm", date: "2025-05-30T10:00:00+00:00", excerpt: long }, { title: "Patch notes", slug: "patch", date: "2025-05-01T10:00:00+00:00" }] };
    const launcher = await harness.open({ handlers: { fetch_updates: news } });
    const { page } = launcher;
    try {
      await launcher.waitForStartup();
      const pick = ({ role, name, description }) => ({ role, name, description });
      assert.deepEqual(pick(await accessibleNode(page, '.update-card[data-slug="storm"] [role=link]')), {
        role: "link",
        name: "Storm season May 30, 2025",
        description: long,
      });
      assert.deepEqual(pick(await accessibleNode(page, '.update-card[data-slug="patch"] [role=link]')), {
        role: "link",
        name: "Patch notes May 1, 2025",
        description: undefined,
      });
    } finally {
      await launcher.close();
    }
  });

  // Play and Quick Play keep their labels; a disabled one is described, and titled,
  // by why it is disabled, and an enabled one by nothing of the sort.
  test("a disabled Play or Quick Play says why", async () => {
    const check = deferred();
    const download = deferred();
    const cache = deferred();
    const launcher = await harness.open({
      handlers: {
        get_characters: [character("1", "Aldric")],
        check_launcher_updates: () => check.promise,
        check_for_updates: { updateAvailable: true, version: kLatestClientVersion },
        download_update: () => download.promise,
        check_cache_updates: () => cache.promise,
      },
    });
    const { page } = launcher;
    const why = async (selector) => {
      const node = await accessibleNode(page, selector);
      const title = await page.locator(selector).getAttribute("title");
      return { name: node.name, description: node.description ?? "", title: title ?? "" };
    };
    const play = (reason) => ({ name: "PLAY", description: reason, title: reason });
    try {
      await launcher.waitForCall("check_launcher_updates");
      assert.deepEqual(await why("#playButton"), play("Checking for updates…"));
      check.resolve({ updateAvailable: false, currentVersion: "1.4.4", latestVersion: "1.4.4", mandatory: false });
      await launcher.waitForCall("download_update");
      assert.deepEqual(await why("#playButton"), play("The game client is not installed yet"));
      download.reject(new Error("Checksum mismatch for client.jar"));
      await launcher.waitForCall("check_cache_updates");
      assert.deepEqual(await why("#playButton"), play("Download failed: Checksum mismatch for client.jar"));
      cache.resolve({ updateAvailable: false });
      await launcher.waitForStartup();
      await page.waitForFunction(() => !document.getElementById("playButton").disabled, null, { timeout: kWaitBudgetMs });
      assert.deepEqual(await why("#playButton"), play(""));

      const help = "Launches all characters with Quick Play enabled at once, each with their own login credentials";
      assert.deepEqual(await why("#quickPlayButton"), {
        name: "QUICK PLAY 0 characters enabled",
        description: `No characters with Quick Play enabled ${help}`,
        title: "No characters with Quick Play enabled",
      });
      await page.click("#characterManagement");
      await page.click(".quick-launch-checkbox");
      await page.click("#closeCharacterModalBtn");
      assert.deepEqual(await why("#quickPlayButton"), {
        name: "QUICK PLAY 1 character enabled",
        description: help,
        title: "",
      });
    } finally {
      await launcher.close();
    }
  });
});

describe("keyboard", () => {
  test("news cards are reached with Tab and opened with Enter or Space", async () => {
    const launcher = await harness.open({ handlers: { fetch_updates: kNews } });
    const { page } = launcher;
    try {
      await launcher.waitForStartup();
      const card = await accessibleNode(page, '.update-card[data-slug="storm-season"] .update-link');
      assert.equal(card.role, "link");
      const focusedCard = () => page.evaluate(() => document.activeElement.closest(".update-card")?.dataset.slug);
      await page.focus(".view-all-btn");
      await page.keyboard.press("Tab");
      assert.equal(await focusedCard(), "storm-season");
      await page.keyboard.press("Enter");
      await launcher.waitForCall("open_url");
      await page.keyboard.press("Tab");
      assert.equal(await focusedCard(), "patch-notes");
      await page.keyboard.press("Space");
      await launcher.waitForCall("open_url", 2);
      assert.deepEqual(
        launcher.callsOf("open_url").map((call) => call.args.url),
        ["https://morvane.example/updates/storm-season", "https://morvane.example/updates/patch-notes"],
      );
      // Space opened the card without scrolling the column.
      assert.equal(await page.locator(".left-column").evaluate((column) => column.scrollTop), 0);
    } finally {
      await launcher.close();
    }
  });

  test("the tooltips show on keyboard focus as on hover", async () => {
    const launcher = await harness.open({ handlers: { get_characters: kCharacters } });
    const { page } = launcher;
    try {
      await launcher.waitForStartup();
      await page.focus("#status");
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement.id), "characterSelect");
      await waitForPseudoOpacity(page, ".account-label .info-icon", "1");
      await page.keyboard.press("Tab");
      assert.equal(await page.evaluate(() => document.activeElement.id), "quickPlayButton");
      await waitForPseudoOpacity(page, ".quick-play-tooltip", "1");
      await waitForPseudoOpacity(page, ".account-label .info-icon", "0");
    } finally {
      await launcher.close();
    }
  });
});

describe("reduced motion", () => {
  // Reads what moves: each decorative element's animation and which backdrop shows.
  function motion(page) {
    return page.evaluate(() => {
      document.getElementById("status").classList.add("loading");
      const animation = (selector, pseudo) => getComputedStyle(document.querySelector(selector), pseudo).animationName;
      const display = (selector) => getComputedStyle(document.querySelector(selector)).display;
      const still = document.querySelector("canvas.storm-gif");
      return {
        embers: animation(".storm-embers"),
        hero: animation(".hero-stage"),
        panel: animation(".sidebar-panel"),
        status: animation("#status"),
        gif: display("img.storm-gif"),
        still: still ? [display("canvas.storm-gif"), still.width, still.height] : null,
      };
    });
  }

  for (const [preference, expected] of [
    [
      "no-preference",
      {
        embers: "ember-drift",
        hero: "hero-rise",
        panel: "panel-in",
        status: "status-pulse",
        gif: "block",
        still: ["none", 854, 480],
      },
    ],
    ["reduce", { embers: "none", hero: "none", panel: "none", status: "none", gif: "none", still: ["block", 854, 480] }],
  ]) {
    test(`with ${preference} the decorative animations ${preference === "reduce" ? "stop" : "run"}`, async () => {
      const launcher = await harness.open({ contextOptions: { reducedMotion: preference } });
      try {
        await launcher.waitForStartup();
        await launcher.page.waitForFunction(() => document.querySelector("canvas.storm-gif")?.width > 0, null, {
          timeout: kWaitBudgetMs,
        });
        assert.deepEqual(await motion(launcher.page), expected);
      } finally {
        await launcher.close();
      }
    });
  }
});

describe("motion at rest", () => {
  // Reads what moves: whether each endless animation runs and which backdrop shows.
  function motion(page) {
    return page.evaluate(() => {
      const endless = document.getAnimations().filter((each) => each.effect.getTiming().iterations === Infinity);
      const display = (selector) => getComputedStyle(document.querySelector(selector)).display;
      return {
        endless: [...new Set(endless.map((each) => `${each.animationName} ${each.playState}`))].sort(),
        gif: display("img.storm-gif"),
        still: display("canvas.storm-gif"),
      };
    });
  }
  const kMoving = { endless: ["ember-drift running", "status-pulse running"], gif: "block", still: "none" };
  const kResting = { endless: ["ember-drift paused", "status-pulse paused"], gif: "none", still: "block" };

  // The page hears of focus and visibility through the window's and the document's
  // events; the test sends them, and the document's visibility with them.
  const away = {
    blur: (page) => page.evaluate(() => window.dispatchEvent(new FocusEvent("blur"))),
    hidden: (page) =>
      page.evaluate(() => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => true });
        document.dispatchEvent(new Event("visibilitychange"));
      }),
  };
  const back = {
    blur: (page) => page.evaluate(() => window.dispatchEvent(new FocusEvent("focus"))),
    hidden: (page) =>
      page.evaluate(() => {
        Object.defineProperty(document, "hidden", { configurable: true, get: () => false });
        document.dispatchEvent(new Event("visibilitychange"));
      }),
  };

  for (const how of ["blur", "hidden"]) {
    test(`the motion rests 3 s after the window is ${how === "blur" ? "left" : "hidden"} and moves again when it is back`, async () => {
      const launcher = await harness.open({ clock: true });
      try {
        await launcher.waitForStartup();
        const { page } = launcher;
        await page.waitForFunction(() => document.querySelector("canvas.storm-gif")?.width > 0, null, {
          timeout: kWaitBudgetMs,
        });
        await page.evaluate(() => document.getElementById("status").classList.add("loading"));
        assert.deepEqual(await motion(page), kMoving);

        // A glance away shorter than the delay changes nothing.
        await away[how](page);
        await page.clock.runFor(2000);
        await back[how](page);
        await page.clock.runFor(5000);
        assert.deepEqual(await motion(page), kMoving);

        await away[how](page);
        await page.clock.runFor(2999);
        assert.deepEqual(await motion(page), kMoving);
        await page.clock.runFor(1);
        assert.deepEqual(await motion(page), kResting);
        await page.clock.runFor(60_000);
        assert.deepEqual(await motion(page), kResting);

        await back[how](page);
        assert.deepEqual(await motion(page), kMoving);
        const status = await page.evaluate(() => document.getElementById("status").textContent);
        assert.equal(status, "Ready to play!");
      } finally {
        await launcher.close();
      }
    });
  }
});
