// The update check as a whole: the launcher, then the client, then the cache, with
// Play held off and the Check for Updates button busy while it runs.
import { CheckFailure } from "./check-command";
import { element } from "./dom";
import { setButtonDisabled } from "./focus-keeper";
import { cacheStep, clientStep } from "./game-update";
import { launcherStep, refreshLauncherVersion } from "./launcher-update";
import { kPlayWaitsForCheck, setPlayEnabled } from "./play-button";
import { simulateUpdateCheck } from "./preview";
import { hasShell } from "./shell";
import { state } from "./state";
import { setStatus } from "./status";

function beginUpdateCheck(manual: boolean): void {
  state.updateCheckInProgress = true;
  setPlayEnabled(false, kPlayWaitsForCheck);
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
