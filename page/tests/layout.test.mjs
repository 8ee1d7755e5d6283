// The document as it stands before the script runs, and what the script does to it
// at once: the skeleton, its static texts, the theme and the preview-mode controls.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { kLauncherVersion } from "./helpers/launcher-version.mjs";

const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

async function openStatic() {
  const context = await harness.browser.newContext({ javaScriptEnabled: false, viewport: { width: 1280, height: 720 } });
  const page = await context.newPage();
  await page.goto(`${harness.server.origin}/`);
  return { page, close: () => context.close() };
}

describe("document before the script runs", () => {
  test("skeleton ids, classes and static texts", async () => {
    const { page, close } = await openStatic();
    try {
      const read = (selector) => page.locator(selector).evaluate((node) => node.textContent.trim());
      const cases = [
        ["title", "Morvane"],
        ["#settingsButton.navbar-button.settings-nav", "Settings"],
        ["#minimize.navbar-button.minimize-btn", "−"],
        ["#close.navbar-button.close-btn", "✕"],
        [".hero-stage .hero-kicker", "Kelvaran Private Server"],
        ["h1.hero-title", "MORVANE"],
        [".hero-tagline", "Forge your legend beneath the storm"],
        [".recent-updates .section-header h3", "Recent Updates"],
        [".section-header .view-all-btn", "View All"],
        [".update-cards > p.updates-loading", "Loading updates..."],
        ["#playButton.play-button > #playButtonText", "PLAY"],
        [".status-section > #status.status-text", "Initializing..."],
        ["#progressDetails.progress-details", ""],
        ["#characterSelect.character-selector > option[value='']", "No character selected"],
        ["#quickPlayButton > .quick-play-text", "QUICK PLAY"],
        ["#quickPlayButton > #quickPlayCount.quick-play-count", "0 characters enabled"],
        ["#quickPlayButton > .quick-play-tooltip", "ℹ"],
        [".quick-links > #characterManagement.quick-link:first-child", "Character Management"],
        ["#checkUpdatesButton.check-updates-btn", "Check for Updates"],
        [".version-info > #versionText", `Launcher v${kLauncherVersion}`],
        ["#contextMenu.context-menu > #contextRefresh.context-menu-item", "Refresh / Check for Updates"],
        ["#customAlertModal h2#alertModalTitle", "Alert"],
        ["#alertCancelBtn.button-secondary", "Cancel"],
        ["#alertOkBtn.button-primary", "OK"],
      ];
      for (const [selector, expected] of cases) assert.equal(await read(selector), expected, selector);

      assert.equal(await page.locator("html").getAttribute("lang"), "en");
      assert.equal(await page.locator("link[rel=icon]").getAttribute("href"), "/icon.png");
      assert.equal(await page.locator(".storm-backdrop").getAttribute("aria-hidden"), "true");
      assert.equal(await page.locator(".storm-backdrop > img.storm-gif").getAttribute("src"), "/storm_background.gif");
      assert.equal(await page.locator(".storm-backdrop > .storm-veil + .storm-embers").count(), 1);
      assert.equal(await page.locator("nav.navbar").getAttribute("data-shell-drag-region"), "");
      assert.equal(await page.locator(".navbar-brand").textContent(), "MORVANE.EXAMPLE");
      assert.equal(await page.locator("#playButton").isDisabled(), true);
      assert.equal(await page.locator("#quickPlayButton").isDisabled(), true);
      assert.equal(await page.locator("#characterSelect option").count(), 1);
      assert.equal(await page.locator("#progressContainer.progress-container").isHidden(), true);
      assert.equal(await page.locator("#contextMenu").isHidden(), true);
      assert.equal(await page.locator("#alertCancelBtn").isHidden(), true);
      assert.equal(await page.locator(".modal.active").count(), 0);
      assert.equal(
        await page.locator(".account-label .info-icon").getAttribute("data-tooltip"),
        "Automatically login with the selected character's credentials for easy access",
      );
      assert.equal(
        await page.locator(".quick-play-tooltip").getAttribute("data-tooltip"),
        "Launches all characters with Quick Play enabled at once, each with their own login credentials",
      );
      assert.equal(await page.locator("#checkUpdatesButton").getAttribute("type"), "button");
      assert.equal(
        await page.locator("#checkUpdatesButton").getAttribute("title"),
        "Check for launcher, client, and cache updates",
      );
      const links = await page.locator(".quick-link.site-link").evaluateAll((nodes) =>
        nodes.map((node) => [node.textContent, node.getAttribute("href") === node.dataset.url, !!node.dataset.url]),
      );
      assert.deepEqual(links, [
        ["Store", true, true],
        ["Vote", true, true],
        ["Website", true, true],
        ["Discord", true, true],
      ]);
    } finally {
      await close();
    }
  });

  test("regions in order, dialogs after the container", async () => {
    const { page, close } = await openStatic();
    try {
      const order = await page.evaluate(() => ({
        body: Array.from(document.body.children)
          .filter((node) => node.tagName !== "SCRIPT")
          .map((node) => node.id || node.className),
        app: Array.from(document.querySelector(".app").children).map((node) => node.className),
        main: Array.from(document.querySelector(".main-content").children).map((node) => node.className),
        panel: Array.from(document.querySelector(".sidebar-panel").children).map((node) => node.id || node.className),
      }));
      assert.deepEqual(order.body, ["app", "contextMenu", "characterModal", "settingsModal", "customAlertModal"]);
      assert.deepEqual(order.app, ["storm-backdrop", "navbar", "main-content"]);
      assert.deepEqual(order.main, ["left-column", "right-sidebar"]);
      assert.deepEqual(order.panel, [
        "playButton",
        "status-section",
        "account-section",
        "quickPlayButton",
        "quick-links",
        "version-info",
      ]);
      const classes = await page.evaluate(() =>
        ["characterModal", "settingsModal", "customAlertModal"].map((id) => document.getElementById(id).className),
      );
      assert.deepEqual(classes, ["modal", "modal", "modal custom-alert-modal"]);
    } finally {
      await close();
    }
  });

  test("theme custom properties", async () => {
    const { page, close } = await openStatic();
    try {
      const values = await page.evaluate(() => {
        const style = getComputedStyle(document.documentElement);
        const names = [
          "--primary-color", "--primary-bright", "--primary-dark", "--ember", "--ember-soft", "--accent-gold",
          "--accent-gold-bright", "--background-dark", "--secondary-color", "--text-light", "--text-muted",
          "--text-gold", "--border-color", "--border-gold", "--glow-primary", "--glow-gold", "--glow-ember",
          "--font-display", "--font-ui",
        ];
        return Object.fromEntries(names.map((name) => [name, style.getPropertyValue(name).trim()]));
      });
      assert.deepEqual(values, {
        "--primary-color": "#c41e3a",
        "--primary-bright": "#e73642",
        "--primary-dark": "#8b1528",
        "--ember": "#ff6a3d",
        "--ember-soft": "#ff8a5c",
        "--accent-gold": "#c9a24a",
        "--accent-gold-bright": "#e0c06a",
        "--background-dark": "#070609",
        "--secondary-color": "#120e12",
        "--text-light": "#f3ebe3",
        "--text-muted": "#a8988c",
        "--text-gold": "#d4b56a",
        "--border-color": "rgba(120, 70, 50, 0.45)",
        "--border-gold": "rgba(201, 162, 74, 0.35)",
        "--glow-primary": "rgba(196, 30, 58, 0.45)",
        "--glow-gold": "rgba(201, 162, 74, 0.35)",
        "--glow-ember": "rgba(255, 106, 61, 0.4)",
        "--font-display": '"Cinzel", "Times New Roman", serif',
        "--font-ui": '"Outfit", "Segoe UI", sans-serif',
      });
      const looks = await page.evaluate(() => {
        const style = (selector) => getComputedStyle(document.querySelector(selector));
        return {
          body: style("body").backgroundColor,
          select: style("body").userSelect,
          navbar: style(".navbar").height,
          modal: [style("#characterModal").display, style("#characterModal").zIndex],
          alert: style("#customAlertModal").zIndex,
          sidebar: style(".right-sidebar").width,
        };
      });
      assert.deepEqual(looks, {
        body: "rgb(7, 6, 9)",
        select: "none",
        navbar: "50px",
        modal: ["none", "1000"],
        alert: "10000",
        sidebar: "320px",
      });
    } finally {
      await close();
    }
  });
});

describe("the built page under the launcher's content security policy", () => {
  test("fonts and images load from the page itself and nothing is refused", async () => {
    const launcher = await harness.open();
    const requested = [];
    launcher.page.on("request", (request) => requested.push(request.url()));
    try {
      await launcher.page.reload();
      await launcher.waitForStartup();
      const loaded = await launcher.page.evaluate(async () => {
        await document.fonts.ready;
        await Promise.all(
          ["500 16px Cinzel", "700 16px Cinzel", "900 16px Cinzel", "400 16px Outfit", "700 16px Outfit"].map((font) =>
            document.fonts.load(font),
          ),
        );
        const backdrop = document.querySelector(".storm-gif");
        await backdrop.decode();
        return {
          cinzel: document.fonts.check("900 16px Cinzel"),
          outfit: document.fonts.check("600 16px Outfit"),
          backdrop: [backdrop.naturalWidth, backdrop.naturalHeight],
          fontFiles: [...document.fonts].filter((face) => face.status === "loaded").length,
        };
      });
      assert.equal(loaded.cinzel, true);
      assert.equal(loaded.outfit, true);
      assert.deepEqual(loaded.backdrop, [854, 480]);
      assert.ok(loaded.fontFiles >= 2);
      const origin = harness.server.origin;
      assert.deepEqual(requested.filter((url) => !url.startsWith(`${origin}/`)), []);
      assert.ok(requested.some((url) => url.endsWith(".woff2")));
      const refused = launcher.console.filter((line) => /Content Security Policy|Refused to/i.test(line.text));
      assert.deepEqual(refused, []);
      assert.deepEqual(launcher.pageErrors, []);
    } finally {
      await launcher.close();
    }
  });
});
