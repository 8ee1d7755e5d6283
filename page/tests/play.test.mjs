// Play, Quick Play, the close countdown and preview mode.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { deferred, fail } from "./helpers/fake-shell.mjs";
import { PageHarness } from "./helpers/harness.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

function character(id, username, passwordHash, quickLaunch) {
  return { id, username, passwordHash, quickLaunch, createdAt: "2025-01-02T03:04:05.678Z" };
}

const kCharacters = [
  character("1700000000001", "Ashara", "ember-pass", true),
  character("1700000000002", "Brannoc", "storm-pass", false),
  character("1700000000003", "Corvin", "gale-pass", true),
];

function config(closeOnLaunch, closeDelay = 5) {
  return { closeOnLaunch, autoUpdate: true, closeDelay };
}

describe("Play", () => {
  test("without a character sends empty credentials and re-arms after 2 seconds", async () => {
    const launcher = await harness.open({ clock: true });
    try {
      await launcher.waitForStartup();
      await launcher.page.click("#playButton");
      await launcher.waitForStatus("Client launched successfully");
      assert.deepEqual(launcher.callsOf("launch_client")[0].args, { username: "", password: "" });
      assert.equal(await launcher.text("#playButtonText"), "LAUNCHED");
      assert.equal(await launcher.isDisabled("#playButton"), true);

      await launcher.page.clock.runFor(1999);
      assert.equal(await launcher.text("#playButtonText"), "LAUNCHED");
      await launcher.page.clock.runFor(1);
      assert.equal(await launcher.text("#playButtonText"), "PLAY");
      assert.equal(await launcher.isDisabled("#playButton"), false);
      assert.equal(await launcher.text("#status"), "Ready to play!");
      assert.equal(launcher.callsOf("window:close").length, 0);
    } finally {
      await launcher.close();
    }
  });

  test("sends the selected character and shows LAUNCHING... while it starts", async () => {
    const launch = deferred();
    const launcher = await harness.open({
      handlers: { get_characters: kCharacters, launch_client: () => launch.promise },
    });
    try {
      await launcher.waitForStartup();
      await launcher.page.selectOption("#characterSelect", "1700000000002");
      await launcher.page.click("#playButton");
      await launcher.waitForCall("launch_client");
      assert.equal(await launcher.text("#playButtonText"), "LAUNCHING...");
      assert.equal(await launcher.isDisabled("#playButton"), true);
      assert.deepEqual(launcher.callsOf("launch_client")[0].args, { username: "Brannoc", password: "storm-pass" });
      launch.resolve(null);
      await launcher.waitForText("#playButtonText", "LAUNCHED");
    } finally {
      await launcher.close();
    }
  });

  test("a failed launch shows the error and leaves Play ready", async () => {
    const error = "Client not found. Please wait for the update to complete.";
    const launcher = await harness.open({ handlers: { launch_client: () => fail(error) } });
    try {
      await launcher.waitForStartup();
      await launcher.page.click("#playButton");
      await launcher.waitForStatus(`Launch failed: ${error}`);
      assert.equal(await launcher.text("#playButtonText"), "PLAY");
      assert.equal(await launcher.isDisabled("#playButton"), false);
    } finally {
      await launcher.close();
    }
  });

  test("close on launch counts down from the delay and closes the window", async () => {
    const launcher = await harness.open({ clock: true, handlers: { get_config: config(true, 2) } });
    try {
      await launcher.waitForStartup();
      await launcher.page.click("#playButton");
      await launcher.waitForStatus("Closing in 2 seconds...");
      await launcher.page.clock.runFor(1000);
      assert.equal(await launcher.text("#status"), "Closing in 1 seconds...");
      assert.equal(launcher.callsOf("window:close").length, 0);
      await launcher.page.clock.runFor(999);
      assert.equal(launcher.callsOf("window:close").length, 0);
      await launcher.page.clock.runFor(1);
      await launcher.waitForCall("window:close");
      await launcher.page.clock.runFor(5000);
      assert.equal(launcher.callsOf("window:close").length, 1);
      assert.equal(await launcher.text("#playButtonText"), "LAUNCHED");
      const history = await launcher.statusHistory();
      assert.deepEqual(history.slice(history.indexOf("Client launched successfully")), [
        "Client launched successfully",
        "Closing in 2 seconds...",
        "Closing in 1 seconds...",
      ]);
    } finally {
      await launcher.close();
    }
  });
});

describe("Quick Play", () => {
  const cases = [
    {
      name: "two characters",
      characters: kCharacters,
      credentials: [
        { username: "Ashara", password: "ember-pass" },
        { username: "Corvin", password: "gale-pass" },
      ],
      status: "Launched 2 clients with Quick Play",
    },
    {
      name: "one character",
      characters: [kCharacters[1], kCharacters[2]],
      credentials: [{ username: "Corvin", password: "gale-pass" }],
      status: "Launched 1 client with Quick Play",
    },
  ];
  for (const { name, characters, credentials, status } of cases) {
    test(`launches ${name} in list order`, async () => {
      const launcher = await harness.open({ clock: true, handlers: { get_characters: characters } });
      try {
        await launcher.waitForStartup();
        await launcher.page.click("#quickPlayButton");
        await launcher.waitForStatus(status);
        assert.deepEqual(launcher.callsOf("launch_quick_play")[0].args, { credentials });
        assert.equal(await launcher.isDisabled("#quickPlayButton"), true);
        await launcher.page.clock.runFor(2000);
        assert.equal(await launcher.isDisabled("#quickPlayButton"), false);
        assert.equal(await launcher.text("#status"), "Ready to play!");
      } finally {
        await launcher.close();
      }
    });
  }

  test("shows that it is launching until both clients have started", async () => {
    const started = deferred();
    const launcher = await harness.open({
      handlers: { get_characters: kCharacters, launch_quick_play: () => started.promise },
    });
    try {
      await launcher.waitForStartup();
      await launcher.page.click("#quickPlayButton");
      await launcher.waitForCall("launch_quick_play");
      assert.equal(await launcher.text("#quickPlayButton .quick-play-text"), "LAUNCHING...");
      assert.equal(await launcher.isDisabled("#quickPlayButton"), true);
      started.resolve(null);
      await launcher.waitForStatus("Launched 2 clients with Quick Play");
      assert.equal(await launcher.text("#quickPlayButton .quick-play-text"), "QUICK PLAY");
    } finally {
      await launcher.close();
    }
  });

  test("a failed launch shows the error and re-enables the button", async () => {
    const launcher = await harness.open({
      handlers: { get_characters: kCharacters, launch_quick_play: () => fail("Java runtime not found") },
    });
    try {
      await launcher.waitForStartup();
      await launcher.page.click("#quickPlayButton");
      await launcher.waitForStatus("Quick Play launch failed: Java runtime not found");
      assert.equal(await launcher.isDisabled("#quickPlayButton"), false);
      assert.equal(await launcher.text("#quickPlayCount"), "2 characters enabled");
    } finally {
      await launcher.close();
    }
  });
});

describe("preview mode", () => {
  test("runs without the bridge: stored settings, simulated check, no launching", async () => {
    const launcher = await harness.open({
      bridge: false,
      clock: true,
      // A simulated download on every check, so the test sees the same run each time.
      initScript: () => {
        Math.random = () => 0.1;
      },
    });
    try {
      assert.equal(await launcher.page.locator("#minimize").isHidden(), true);
      assert.equal(await launcher.page.locator("#close").isHidden(), true);
      assert.equal(await launcher.text("#status"), "Checking for updates...");
      assert.equal(await launcher.page.locator("#progressContainer").isHidden(), true);
      await launcher.page.clock.runFor(1500);
      await launcher.waitForText("#progressDetails", "Simulated download... — 10% · 2048.5 KB/s · ETA 4.5s");
      assert.equal(await launcher.page.locator("#progressContainer").isVisible(), true);
      await launcher.page.clock.runFor(1000);
      await launcher.waitForStatus("Ready to play!");
      assert.equal(await launcher.isDisabled("#playButton"), false);
      assert.equal(await launcher.page.locator("#progressContainer").isHidden(), true);

      await launcher.page.click("#checkUpdatesButton");
      await launcher.page.clock.runFor(3000);
      await launcher.waitForStatus("Preview mode — simulated update check complete");

      await launcher.page.click("#playButton");
      await launcher.waitForText("#alertModalTitle", "Preview Mode");
      assert.equal(await launcher.page.locator("#customAlertModal.active").count(), 1);
      await launcher.page.click("#alertOkBtn");
      await launcher.waitForText("#playButtonText", "PLAY");
      assert.equal(await launcher.isDisabled("#playButton"), false);
      assert.deepEqual(launcher.pageErrors, []);
    } finally {
      await launcher.close();
    }
  });

  test("reads the settings and characters from local storage", async () => {
    const launcher = await harness.open({
      bridge: false,
      initScript: () => {
        localStorage.setItem("launcher_config", JSON.stringify({ closeOnLaunch: true, autoUpdate: true, closeDelay: 9 }));
        localStorage.setItem(
          "morvane_characters",
          JSON.stringify([{ id: "1", username: "Ashara", passwordHash: "ember-pass", quickLaunch: true, createdAt: "" }]),
        );
      },
    });
    try {
      await launcher.waitForText("#quickPlayCount", "1 character enabled");
      assert.equal(await launcher.text("#closeDelayValue"), "9");
      assert.equal(await launcher.page.locator("#closeOnLaunch").isChecked(), true);
      await launcher.page.click("#quickPlayButton");
      await launcher.waitForText("#alertModalTitle", "Preview Mode");
    } finally {
      await launcher.close();
    }
  });
});
