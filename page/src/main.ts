// Entry point: fonts and styles, then the start-up, which wires the page's parts
// together and runs them in order.
import "@fontsource/cinzel/500.css";
import "@fontsource/cinzel/700.css";
import "@fontsource/cinzel/900.css";
import "@fontsource/outfit/400.css";
import "@fontsource/outfit/500.css";
import "@fontsource/outfit/600.css";
import "@fontsource/outfit/700.css";
import "./styles/base.css";
import "./styles/layout.css";
import "./styles/controls.css";
import "./styles/dialogs.css";

import { prepareStillBackdrop } from "./backdrop";
import { refreshCharacterUi, setupCharacterListeners } from "./character-panel";
import { loadCharacters } from "./character-store";
import { loadConfig } from "./config";
import { hideContextMenu, setupContextMenu } from "./context-menu";
import { element } from "./dom";
import { setupSiteLinks } from "./links";
import { pageLog } from "./log";
import { fetchRecentUpdates, setupNewsListeners } from "./news";
import { focusFirstControl } from "./focus-keeper";
import { showFocusForKeyboard } from "./focus-ring";
import { allowOneActionPerPress } from "./one-press";
import { setupPlayButtons } from "./play";
import { kPlayWaitsForCheck, playButton, setPlayEnabled } from "./play-button";
import { previewInvoke } from "./preview";
import { handleDownloadProgress, setupCancelButton } from "./progress";
import { handleRepairProgress, setupRepairControl } from "./repair";
import { restMotionWhileAway } from "./rest";
import { setupSettingsListeners } from "./settings";
import { answerCommandsWithoutShell, errorText, hasShell, invoke, listen } from "./shell";
import { retryFailedStep, runUpdateCheck, setupRetryButton } from "./update-check";
import { setupWindowControls } from "./window-controls";
// After every part's own styles, which these adjust.
import "./styles/small-windows.css";
import "./styles/forced-colors.css";

function setupEventListeners(): void {
  // Play after a failed or cancelled step runs that step again first.
  setupPlayButtons(retryFailedStep);
  setupRetryButton();
  setupCancelButton(() =>
    invoke("cancel_download").then(
      () => undefined,
      (error) => console.error("Failed to cancel the download:", errorText(error)),
    ),
  );
  element("checkUpdatesButton").addEventListener("click", () => {
    hideContextMenu();
    void runUpdateCheck({ manual: true });
  });
  setupCharacterListeners();
  setupSettingsListeners();
  setupRepairControl();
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

async function initLauncher(): Promise<void> {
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

// The window's own buttons are wired before anything else runs, so that − and ✕ work
// even while the start-up waits for, or trips over, the native side.
async function start(): Promise<void> {
  allowOneActionPerPress();
  showFocusForKeyboard();
  // The start-up always ends in the update check, which lets Play go.
  setPlayEnabled(false, kPlayWaitsForCheck);
  focusFirstControl(playButton());
  setupWindowControls();
  prepareStillBackdrop();
  restMotionWhileAway();
  if (hasShell()) {
    await listen<unknown>("download-progress", (event) => {
      handleDownloadProgress(event.payload);
      handleRepairProgress(event.payload);
    }).catch((error) => console.error("Failed to listen for download progress:", errorText(error)));
  } else {
    // In a plain browser the few commands that only keep state are served from local
    // storage, and there is no window of ours to minimise or close.
    answerCommandsWithoutShell(previewInvoke);
    for (const id of ["minimize", "close"]) element(id).hidden = true;
  }
  await initLauncher();
}

void start();
