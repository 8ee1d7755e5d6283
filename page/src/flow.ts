// Start-up, the launcher/client/cache update check, and the two ways to play.
import {
  getPlainPassword,
  getQuickPlayCharacters,
  getSelectedCharacter,
  loadCharacters,
  refreshCharacterUi,
  setupCharacterListeners,
  updateQuickPlayButton,
} from "./characters";
import { loadConfig } from "./config";
import { hideContextMenu, setupContextMenu } from "./context-menu";
import { setButtonDisabled } from "./focus-keeper";
import { setupSiteLinks } from "./links";
import { pageLog } from "./log";
import { fetchRecentUpdates, setupNewsListeners } from "./news";
import { previewLaunch, simulateUpdateCheck } from "./preview";
import { setupSettingsListeners } from "./settings";
import { closeWindow, errorText, hasShell, invoke } from "./shell";
import { state } from "./state";
import { hideProgress, setStatus, showAlert, showProgress, updateVersionText } from "./ui";
import { setupWindowControls } from "./window-controls";

interface LauncherUpdateInfo {
  updateAvailable?: boolean;
  currentVersion?: string;
  latestVersion?: string;
  mandatory?: boolean;
}

interface UpdateInfo {
  updateAvailable?: boolean;
  version?: string;
}

const kRelaunchDelayMs = 2000;

function element<T extends HTMLElement = HTMLElement>(id: string): T {
  return document.getElementById(id) as T;
}

function playButton(): HTMLButtonElement {
  return element<HTMLButtonElement>("playButton");
}

function setPlayEnabled(enabled: boolean): void {
  setButtonDisabled(playButton(), !enabled);
}

function isObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// Launcher, client and cache checks fail the whole check when they cannot answer.
class CheckFailure extends Error {}

async function checkCommand<T>(name: string): Promise<T> {
  let result: unknown;
  try {
    result = await invoke<unknown>(name);
  } catch (error) {
    throw new CheckFailure(errorText(error));
  }
  if (!isObject(result)) throw new CheckFailure(`${name} answered ${JSON.stringify(result)}`);
  return result as T;
}

function beginUpdateCheck(manual: boolean): void {
  state.updateCheckInProgress = true;
  setPlayEnabled(false);
  const button = element<HTMLButtonElement>("checkUpdatesButton");
  setButtonDisabled(button, true);
  button.textContent = "Checking...";
  setStatus(manual ? "Manual update check..." : "Checking for updates...");
  element("status").classList.add("loading");
}

function endUpdateCheck(): void {
  element("status").classList.remove("loading");
  state.updateCheckInProgress = false;
  const button = element<HTMLButtonElement>("checkUpdatesButton");
  button.textContent = "Check for Updates";
  setButtonDisabled(button, false);
}

async function refreshLauncherVersion(): Promise<void> {
  try {
    const version = await invoke<unknown>("get_launcher_version");
    if (typeof version === "string") state.launcherVersion = version;
  } catch {
    // The built-in version stays; the player is not told.
  }
  updateVersionText();
}

// How the native side begins the command it leaves for the player to run when it
// could not hand the update to the package system.
const kManualUpdateAdvice = "To update it yourself, run: ";

// Resolves true when the launcher is being replaced and the check must go no further.
async function launcherStep(manual: boolean): Promise<boolean> {
  setStatus("Checking for launcher updates...");
  const info = await checkCommand<LauncherUpdateInfo>("check_launcher_updates");
  if (typeof info.currentVersion === "string" && info.currentVersion) {
    state.launcherVersion = info.currentVersion;
    updateVersionText();
  }
  if (info.updateAvailable === true) return installLauncherUpdate(info);
  const remote = info.latestVersion ?? "?";
  await pageLog(
    `Launcher up to date or no valid package (local=${state.launcherVersion}, remote=${remote})`,
  );
  if (manual) setStatus(`Launcher v${state.launcherVersion} is up to date`);
  return false;
}

async function installLauncherUpdate(info: LauncherUpdateInfo): Promise<boolean> {
  setStatus(`Updating launcher to v${info.latestVersion}...`);
  showProgress();
  try {
    // On success the launcher starts the installer and ends, so this never answers.
    await invoke("download_launcher_update", { updateInfo: info });
    return true;
  } catch (error) {
    const text = errorText(error);
    hideProgress();
    await pageLog(`Launcher update failed: ${text}`, "ERROR");
    // A text that tells the player what to run is shown even for an optional update:
    // on Linux the package system installs it, and the player may have declined.
    if (info.mandatory === true || text.includes(kManualUpdateAdvice)) {
      setStatus("Launcher update failed — continuing with client update...", "error");
      const message = [
        `A launcher update (v${info.latestVersion}) could not be installed.`,
        text,
        "Continuing with game client update.",
      ].join("\n\n");
      await showAlert(message, "Launcher Update Warning");
    } else {
      setStatus("Launcher update skipped — checking game files...", "error");
    }
    return false;
  }
}

async function downloadClientUpdate(info: UpdateInfo): Promise<void> {
  setStatus("Downloading update...");
  showProgress();
  try {
    await invoke("download_update", { updateInfo: info });
    setStatus("Update complete - Ready to play!");
    hideProgress();
    setPlayEnabled(true);
  } catch (error) {
    state.updatesFailed = true;
    setStatus(`Download failed: ${errorText(error)}`, "error");
    hideProgress();
  }
}

async function clientStep(): Promise<void> {
  setStatus("Checking for client updates...");
  const info = await checkCommand<UpdateInfo>("check_for_updates");
  if (info.updateAvailable === true) await downloadClientUpdate(info);
  if (typeof info.version === "string" && info.version) {
    state.clientVersion = info.version;
    updateVersionText();
  }
}

// The cache never blocks play: any failure here is only written to the console.
async function cacheStep(): Promise<void> {
  try {
    setStatus("Checking for cache updates...");
    const info = await invoke<{ updateAvailable?: boolean } | null>("check_cache_updates");
    if (info?.updateAvailable === true) {
      setStatus("Downloading game cache...");
      showProgress();
      await invoke("download_cache");
      hideProgress();
    }
  } catch (error) {
    console.warn("Cache update skipped:", errorText(error));
    hideProgress();
  }
}

async function runChecks(manual: boolean): Promise<void> {
  if (!hasShell()) {
    await simulateUpdateCheck();
    setStatus(manual ? "Preview mode — simulated update check complete" : "Ready to play!");
    setPlayEnabled(true);
    return;
  }
  state.updatesFailed = false;
  await refreshLauncherVersion();
  try {
    if (await launcherStep(manual)) return;
    await clientStep();
  } catch (error) {
    if (!(error instanceof CheckFailure)) throw error;
    console.error("Update check failed:", error.message);
    state.updatesFailed = true;
    setStatus("Update check failed - Ready to play anyway", "error");
    setPlayEnabled(true);
    return;
  }
  await cacheStep();
  setStatus(manual ? "All updates checked — Ready to play!" : "Ready to play!");
  setPlayEnabled(true);
}

export async function runUpdateCheck(options: { manual?: boolean } = {}): Promise<void> {
  if (state.updateCheckInProgress) {
    setStatus("Update check already in progress...");
    return;
  }
  const manual = options.manual === true;
  beginUpdateCheck(manual);
  try {
    await runChecks(manual);
  } finally {
    endUpdateCheck();
  }
}

// Nothing cancels the countdown: the player asked for the launcher to go away.
function startCloseCountdown(): void {
  const delay = Number(state.config.closeDelay);
  let count = delay;
  setStatus(`Closing in ${count} seconds...`);
  const ticker = setInterval(() => {
    count -= 1;
    if (count > 0) setStatus(`Closing in ${count} seconds...`);
    else clearInterval(ticker);
  }, 1000);
  setTimeout(() => {
    closeWindow().catch((error) => console.error("Failed to close:", errorText(error)));
  }, delay * 1000);
}

export async function launchGame(): Promise<void> {
  const label = element("playButtonText");
  setPlayEnabled(false);
  label.textContent = "LAUNCHING...";
  // The launch's own error after a failed check advises pressing Play to download the
  // client, so Play first tries the checks and downloads again.
  if (state.updatesFailed && !state.updateCheckInProgress) {
    await runUpdateCheck({ manual: false });
    setPlayEnabled(false);
  }
  const character = getSelectedCharacter();
  if (!hasShell()) {
    await previewLaunch("Play");
    setPlayEnabled(true);
    label.textContent = "PLAY";
    return;
  }
  try {
    await invoke("launch_client", {
      username: character ? character.username : "",
      password: getPlainPassword(character),
    });
  } catch (error) {
    console.error("Failed to launch game:", errorText(error));
    setStatus(`Launch failed: ${errorText(error)}`, "error");
    setPlayEnabled(true);
    label.textContent = "PLAY";
    return;
  }
  label.textContent = "LAUNCHED";
  setStatus("Client launched successfully");
  if (state.config.closeOnLaunch) return startCloseCountdown();
  setTimeout(() => {
    setPlayEnabled(true);
    label.textContent = "PLAY";
    setStatus("Ready to play!");
  }, kRelaunchDelayMs);
}

export async function launchQuickPlay(): Promise<void> {
  const button = element<HTMLButtonElement>("quickPlayButton");
  setButtonDisabled(button, true);
  const characters = getQuickPlayCharacters();
  if (characters.length === 0) {
    await showAlert("No characters with Quick Play enabled", "Quick Play");
    setButtonDisabled(button, false);
    return;
  }
  if (!hasShell()) {
    await previewLaunch("Quick Play");
    updateQuickPlayButton();
    return;
  }
  const credentials = characters.map((c) => ({ username: c.username, password: getPlainPassword(c) }));
  try {
    await invoke("launch_quick_play", { credentials });
  } catch (error) {
    console.error("Failed to launch Quick Play:", errorText(error));
    setStatus(`Quick Play launch failed: ${errorText(error)}`, "error");
    setButtonDisabled(button, false);
    updateQuickPlayButton();
    return;
  }
  const count = characters.length;
  setStatus(`Launched ${count} client${count > 1 ? "s" : ""} with Quick Play`);
  if (state.config.closeOnLaunch) return startCloseCountdown();
  setTimeout(() => {
    setButtonDisabled(button, false);
    updateQuickPlayButton();
    setStatus("Ready to play!");
  }, kRelaunchDelayMs);
}

let listenersAttached = false;

export function setupEventListeners(): void {
  if (listenersAttached) return;
  listenersAttached = true;
  setupWindowControls();
  playButton().addEventListener("click", () => void launchGame());
  element("quickPlayButton").addEventListener("click", () => void launchQuickPlay());
  element("checkUpdatesButton").addEventListener("click", () => {
    hideContextMenu();
    void runUpdateCheck({ manual: true });
  });
  setupCharacterListeners();
  setupSettingsListeners();
  setupNewsListeners();
  setupSiteLinks();
  setupContextMenu(() => void runUpdateCheck({ manual: true }));
}

// A step that fails in a way nobody foresaw must not keep the later ones from running:
// the start-up always reaches its last line, and the page stays usable.
async function startupStep(name: string, step: () => unknown): Promise<void> {
  try {
    await step();
  } catch (error) {
    console.error(`Start-up step failed (${name}):`, error);
    await pageLog(`Start-up step failed (${name}): ${errorText(error)}`, "ERROR");
  }
}

export async function initLauncher(): Promise<void> {
  const bridged = hasShell();
  console.log("Initializing launcher...", "bridge present:", bridged);
  await pageLog("=== Morvane Launcher Starting ===");
  await pageLog(`Window shell bridge available: ${bridged}`);
  await pageLog(`User Agent: ${navigator.userAgent}`);
  await pageLog("Loading configuration...");
  await startupStep("settings", loadConfig);
  await pageLog("Loading characters...");
  await startupStep("characters", async () => {
    await loadCharacters();
    refreshCharacterUi();
  });
  await pageLog("Setting up event listeners...");
  await startupStep("event listeners", setupEventListeners);
  await pageLog("Fetching recent updates...");
  await startupStep("recent updates", fetchRecentUpdates);
  await pageLog("Checking for launcher updates...");
  await startupStep("update check", () => runUpdateCheck({ manual: false }));
  await pageLog("=== Launcher Initialization Complete ===");
}
