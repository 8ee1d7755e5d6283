// The recent-updates cards from fetch_updates, their log lines, and every address the
// page hands to open_url: cards, View All and the site links.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";

import { PageHarness } from "./helpers/harness.mjs";
import { keepTrafficOnLoopback } from "./shared-steps.mjs";

const kOrigin = "https://morvane.example";

keepTrafficOnLoopback();
const harness = new PageHarness();
before(() => harness.start());
after(() => harness.stop());

async function openWithNews(fetchUpdates, handlers = {}) {
  const launcher = await harness.open({ handlers: { fetch_updates: fetchUpdates, ...handlers } });
  await launcher.waitForStartup();
  return launcher;
}

// The lines of one fetchRecentUpdates run, with their levels.
function newsLog(launcher) {
  const lines = launcher.callsOf("write_log").map((call) => call.args.message.replace(/^\[[^\]]*\] /, ""));
  const first = lines.indexOf("[INFO] Starting fetchRecentUpdates()");
  const last = lines.indexOf("[INFO] fetchRecentUpdates() completed");
  return lines.slice(first, last + 1);
}

function readCards(launcher) {
  return launcher.page.locator(".update-cards > .update-card").evaluateAll((cards) =>
    cards.map((card) => ({
      slug: card.dataset.slug,
      parts: Array.from(card.children).map((node) => node.className),
      image: card.querySelector(".update-image > img")?.getAttribute("src") ?? null,
      alt: card.querySelector(".update-image > img")?.getAttribute("alt") ?? null,
      title: card.querySelector(".update-info > h4").textContent,
      excerpt: card.querySelector(".update-info > p.update-excerpt")?.textContent ?? null,
      date: card.querySelector(".update-info > p.update-date")?.textContent ?? null,
    })),
  );
}

async function gridMessage(launcher) {
  return launcher.page.locator(".update-cards").evaluate((grid) => {
    const message = grid.querySelector("p");
    const style = getComputedStyle(message);
    return [grid.children.length, message.textContent, style.textAlign, style.padding];
  });
}

describe("recent updates", () => {
  test("cards with and without image and excerpt, escaped, in order, with their log lines", async () => {
    const document = {
      success: true,
      updates: [
        { id: 1, title: "Winter <b>Festival</b> & more", slug: "winter-festival", date: "2025-01-15T12:00:00+00:00",
          excerpt: "Snow <i>falls</i>", featured_image: "/uploads/winter.png" },
        { id: 2, title: "Patch 1.2", slug: "patch-1-2", date: "2025-03-03T12:00:00Z", featured_image: "uploads/patch.png" },
        { id: 3, title: "Outside", slug: "a\"b'<c>", date: "2024-12-09T12:00:00-02:00",
          featured_image: "https://cdn.morvane.example/x.jpg?a=1&b=2", excerpt: "" },
        { id: 4, title: "Plain", slug: "plain", date: "not a date", featured_image: "" },
      ],
    };
    const launcher = await openWithNews(() => document);
    try {
      assert.deepEqual(await readCards(launcher), [
        { slug: "winter-festival", parts: ["update-image", "update-info"], image: `${kOrigin}/uploads/winter.png`, alt: "",
          title: "Winter <b>Festival</b> & more", excerpt: "Snow <i>falls</i>", date: "January 15, 2025" },
        { slug: "patch-1-2", parts: ["update-image", "update-info"], image: `${kOrigin}/uploads/patch.png`, alt: "",
          title: "Patch 1.2", excerpt: null, date: "March 3, 2025" },
        { slug: "a\"b'<c>", parts: ["update-image", "update-info"], image: "https://cdn.morvane.example/x.jpg?a=1&b=2",
          alt: "", title: "Outside", excerpt: null, date: "December 9, 2024" },
        { slug: "plain", parts: ["update-info"], image: null, alt: null, title: "Plain", excerpt: null, date: null },
      ]);
      assert.equal(await launcher.page.locator(".update-cards b, .update-cards i").count(), 0);
      assert.deepEqual(newsLog(launcher), [
        "[INFO] Starting fetchRecentUpdates()",
        `[INFO] Fetching from: ${kOrigin}/api/updates/latest`,
        "[INFO] Asking the native side for the updates (fetch_updates)...",
        `[INFO] fetch_updates returned: ${JSON.stringify(document).slice(0, 500)}`,
        "[INFO] Successfully got data. Updates count: 4",
        "[INFO] Rendering 4 update cards",
        "[INFO] Update cards rendered successfully",
        "[INFO] Setting up View All button",
        "[INFO] fetchRecentUpdates() completed",
      ]);
    } finally {
      await launcher.close();
    }
  });

  test("documents without cards and a failed fetch", async () => {
    const cases = [
      {
        name: "success false with items",
        answer: () => ({ success: false, updates: [{ title: "Hidden", slug: "hidden", date: "2025-01-01T12:00:00Z" }] }),
        grid: "No updates available",
        lines: ["[INFO] Successfully got data. Updates count: 1", "[INFO] No updates available or invalid data structure"],
      },
      {
        name: "no updates field",
        answer: () => ({ success: true }),
        grid: "No updates available",
        lines: ["[INFO] Successfully got data. Updates count: 0", "[INFO] No updates available or invalid data structure"],
      },
      {
        name: "command failure",
        answer: () => {
          throw new Error("Failed to fetch updates: connection refused");
        },
        grid: "Failed to load updates",
        lines: [
          "[ERROR] ERROR in fetch: Failed to fetch updates: connection refused",
          "[ERROR] Error stack: (none: the failure is a plain error text)",
          "[ERROR] Error type: string",
          "[ERROR] Displaying error message in UI",
        ],
      },
      {
        name: "an answer that is not an object",
        answer: () => "surprise",
        grid: "Failed to load updates",
        lines: ['[ERROR] ERROR in fetch: Unexpected answer: "surprise"'],
      },
    ];
    for (const { name, answer, grid, lines } of cases) {
      const launcher = await openWithNews(answer);
      try {
        assert.deepEqual(await gridMessage(launcher), [1, grid, "center", "20px"], name);
        const log = newsLog(launcher);
        for (const line of lines) assert.ok(log.includes(line), `${name}: ${line} in ${JSON.stringify(log)}`);
        assert.deepEqual(log.slice(-2), ["[INFO] Setting up View All button", "[INFO] fetchRecentUpdates() completed"]);
        // View All works on every path.
        await launcher.page.click(".view-all-btn");
        assert.deepEqual((await launcher.waitForCall("open_url")).args, { url: `${kOrigin}/updates` });
        assert.equal(launcher.callsOf("open_url").length, 1, `${name}: one press opens one page`);
      } finally {
        await launcher.close();
      }
    }
  });

  test("preview mode shows sample items when the website cannot be reached", async () => {
    const launcher = await harness.open({ bridge: false });
    try {
      await launcher.page.locator(".update-cards > .update-card").first().waitFor({ timeout: 15_000 });
      assert.ok((await readCards(launcher)).length > 0);
    } finally {
      await launcher.close();
    }
  });
});

describe("addresses opened through open_url", () => {
  test("cards, View All and site links; failures logged at ERROR", async () => {
    const refused = new Set([`${kOrigin}/vote`, `${kOrigin}/updates/refused`]);
    const launcher = await openWithNews(
      () => ({
        success: true,
        updates: [
          { title: "Odd slug", slug: "a b/<c>?d", date: "2025-01-15T12:00:00Z" },
          { title: "Refused", slug: "refused", date: "2025-01-15T12:00:00Z" },
        ],
      }),
      {
        open_url: ({ url }) => {
          if (refused.has(url)) throw new Error("URL is not allowed");
        },
      },
    );
    const page = launcher.page;
    try {
      const steps = [
        [() => page.click(".update-card[data-slug='a b/<c>?d']"), `${kOrigin}/updates/a b/<c>?d`],
        [() => page.click(".update-card[data-slug='refused']"), `${kOrigin}/updates/refused`],
        [() => page.click(".view-all-btn"), `${kOrigin}/updates`],
        [() => page.click(".quick-link.site-link:text-is('Store')"), `${kOrigin}/store`],
        [() => page.click(".quick-link.site-link:text-is('Vote')"), `${kOrigin}/vote`],
        [() => page.click(".quick-link.site-link:text-is('Website')"), kOrigin],
        [() => page.click(".quick-link.site-link:text-is('Discord')"), "https://chat-invite.example/morvane"],
        [
          async () => {
            await page.click("#settingsButton");
            await page.click(".settings-tab[data-tab='whats-new']");
            assert.equal(await page.locator("#whatsNewTab .tab-subtitle .site-link").textContent(), "morvane.example");
            await page.click("#whatsNewTab .tab-subtitle .site-link");
          },
          kOrigin,
        ],
      ];
      for (const [index, [press, url]] of steps.entries()) {
        await press();
        assert.deepEqual((await launcher.waitForCall("open_url", index + 1)).args, { url });
      }
      assert.equal(launcher.callsOf("open_url").length, steps.length);
      assert.equal(new URL(page.url()).pathname, "/");

      const messages = () => launcher.callsOf("write_log").map((call) => call.args.message.replace(/^\[[^\]]*\] /, ""));
      const deadline = Date.now() + 15_000;
      while (!messages().includes("[ERROR] Failed to open URL: URL is not allowed") && Date.now() < deadline) {
        await new Promise((tick) => setTimeout(tick, 20));
      }
      const log = messages();
      for (const line of [
        `[INFO] Update card clicked: ${kOrigin}/updates/a b/<c>?d`,
        `[INFO] Update card clicked: ${kOrigin}/updates/refused`,
        "[ERROR] Failed to open update: URL is not allowed",
        `[INFO] View All button clicked: ${kOrigin}/updates`,
        "[ERROR] Failed to open URL: URL is not allowed",
      ]) {
        assert.ok(log.includes(line), `${line} in ${JSON.stringify(log)}`);
      }
    } finally {
      await launcher.close();
    }
  });
});
