// One build of the page serves every launcher: each embeds the same script and styles
// with a document of its own, whose brand, links and version come from the build
// settings CMake writes (MORVANE_PAGE_SETTINGS). The demo launcher's document must
// offer the demo website, or its link allowlist refuses every site link.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { after, before, describe, test } from "node:test";
import { chromium } from "playwright-core";

import { kChromiumArgs } from "./helpers/harness.mjs";
import { kPageDist } from "./helpers/static-server.mjs";

// ctest names the file; by hand, point MORVANE_PAGE_SETTINGS at <build>/page-settings.json.
function readSettings() {
  const path = process.env.MORVANE_PAGE_SETTINGS;
  assert.ok(path, "MORVANE_PAGE_SETTINGS names no settings file");
  return JSON.parse(readFileSync(path, "utf8"));
}

// What a document must show for a site, by the page's contract.
function expectedTexts(site, launcherVersion) {
  const origin = site.websiteOrigin;
  const host = new URL(origin).host;
  return {
    websiteOrigin: origin,
    brand: host.toUpperCase(),
    links: [
      ["Store", `${origin}/store`],
      ["Vote", `${origin}/vote`],
      ["Website", origin],
      ["Discord", `${site.chatInviteOrigin}/${site.chatInviteCode}`],
    ],
    newsSource: [host, origin],
    version: `Launcher v${launcherVersion}`,
  };
}

function readTexts() {
  const text = (selector) => document.querySelector(selector)?.textContent ?? null;
  const newsLink = document.querySelector("#whatsNewTab .tab-subtitle .site-link");
  return {
    websiteOrigin: document.querySelector('meta[name="website-origin"]')?.getAttribute("content") ?? null,
    brand: text(".navbar-brand"),
    links: Array.from(document.querySelectorAll(".quick-links .site-link")).map((link) =>
      link.getAttribute("href") === link.dataset.url ? [link.textContent, link.dataset.url] : [link.textContent, "href differs"],
    ),
    newsSource: [newsLink?.textContent ?? null, newsLink?.dataset.url ?? null],
    version: text("#versionText"),
    // The files every launcher shares: the script and the style sheets.
    assets: Array.from(document.querySelectorAll("script[src], link[rel=stylesheet]")).map(
      (node) => node.getAttribute("src") ?? node.getAttribute("href"),
    ),
  };
}

describe("each launcher's document", () => {
  let browser;
  let settings;
  before(async () => {
    settings = readSettings();
    browser = await chromium.launch({
      executablePath: process.env.CHROMIUM || "/usr/bin/chromium",
      args: kChromiumArgs,
      timeout: 60_000,
    });
  });
  after(() => browser?.close());

  async function documentTexts(path) {
    const context = await browser.newContext({ javaScriptEnabled: false });
    try {
      const page = await context.newPage();
      await page.setContent(readFileSync(path, "utf8"));
      return await page.evaluate(readTexts);
    } finally {
      await context.close();
    }
  }

  test("shows its own site's brand, links and the build's version, over the shared files", async () => {
    const documents = [
      { path: join(kPageDist, "index.html"), site: settings.site },
      ...settings.otherDocuments.map(({ path, site }) => ({ path, site })),
    ];
    assert.ok(documents.length >= 2, "the demo launcher's document is written beside the page");
    const shared = (await documentTexts(documents[0].path)).assets;
    assert.ok(shared.some((asset) => asset.endsWith(".js")), `script of the page: ${shared}`);
    for (const { path, site } of documents) {
      const { assets, ...texts } = await documentTexts(path);
      assert.deepEqual(texts, expectedTexts(site, settings.launcherVersion), path);
      assert.deepEqual(assets, shared, path);
    }
    const origins = new Set(documents.map(({ site }) => site.websiteOrigin));
    assert.equal(origins.size, documents.length, "each launcher has a website of its own");
  });
});
