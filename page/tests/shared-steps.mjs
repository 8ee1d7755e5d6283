// Steps shared by the character, settings, news and menu tests.
import { kChromiumArgs, kWaitBudgetMs } from "./helpers/harness.mjs";

// News images point at the website; no name may resolve, so nothing leaves loopback.
export function keepTrafficOnLoopback() {
  kChromiumArgs.push("--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1");
}

export function character(id, username, { quickLaunch = false, passwordHash = `pw-${id}`, ...rest } = {}) {
  return { id, username, passwordHash, quickLaunch, createdAt: "2025-01-01T00:00:00.000Z", ...rest };
}

// Reads the alert or confirmation on screen and answers it with the given button.
export async function answerDialog(launcher, button = "#alertOkBtn") {
  const page = launcher.page;
  await page.locator("#customAlertModal.active").waitFor({ timeout: kWaitBudgetMs });
  const shown = {
    title: await page.locator("#alertModalTitle").textContent(),
    message: await page.locator("#alertModalMessage").textContent(),
  };
  await page.click(button);
  await page.waitForFunction(() => !document.getElementById("customAlertModal").classList.contains("active"), null, {
    timeout: kWaitBudgetMs,
  });
  return shown;
}

export async function isActive(launcher, id) {
  return launcher.page.evaluate((target) => document.getElementById(target).classList.contains("active"), id);
}

// The last list the page handed to the store.
export function lastSavedCharacters(launcher) {
  const saves = launcher.callsOf("save_characters");
  return saves.length ? saves[saves.length - 1].args.characters : undefined;
}

// Opens the page with these saved characters and waits until its start-up ends.
export async function openWith(harness, characters, handlers = {}) {
  const launcher = await harness.open({ handlers: { get_characters: () => characters, ...handlers } });
  await launcher.waitForStartup();
  return launcher;
}
