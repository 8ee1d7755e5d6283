// The update check as a whole: the launcher, then the client, then the cache, with
// Play held off and the Check for Updates button busy while it runs. A step that
// failed keeps its error on the status line with a Retry control that runs it again.
import { CheckFailure } from "./check-command";
import { element } from "./dom";
import { setButtonDisabled } from "./focus-keeper";
import { cacheStep, clientStep, type GameStep, type StepFailure } from "./game-update";
import { launcherStep, refreshLauncherVersion } from "./launcher-update";
import { kPlayWaitsForCheck, setPlayEnabled } from "./play-button";
import { simulateUpdateCheck } from "./preview";
import { hasShell } from "./shell";
import { state } from "./state";
import { setStatus } from "./status";

// The game step that failed last, which Retry (and Play) run again; none after a
// check that got everything.
let failedStep: GameStep | null = null;

function retryButton(): HTMLButtonElement {
  return element<HTMLButtonElement>("retryButton");
}

function beginUpdateCheck(manual: boolean): void {
  state.updateCheckInProgress = true;
  setPlayEnabled(false, kPlayWaitsForCheck);
  retryButton().hidden = true;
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

// The first failure is the one the player hears of: without the client, the cache matters less.
function finishGameSteps(failures: (StepFailure | null)[], manual: boolean): void {
  const failure = failures.find((found) => found !== null) ?? null;
  failedStep = failure ? failure.step : null;
  // Play runs a failed client step, or a cancelled one, again before it launches; a
  // cache that failed on its own never holds Play up.
  state.updatesFailed = failure !== null && (failure.step === "client" || failure.cancelled);
  if (failure) {
    setStatus(failure.status, failure.cancelled ? "progress" : "error");
    retryButton().hidden = false;
  } else {
    setStatus(manual ? "All updates checked — Ready to play!" : "Ready to play!");
  }
  setPlayEnabled(true);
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
  let client: StepFailure | null;
  try {
    if (await launcherStep(manual)) return;
    client = await clientStep();
  } catch (error) {
    if (!(error instanceof CheckFailure)) throw error;
    console.error("Update check failed:", error.message);
    state.updatesFailed = true;
    failedStep = null;
    setStatus("Update check failed - Ready to play anyway", "error");
    setPlayEnabled(true);
    return;
  }
  finishGameSteps([client, await cacheStep()], manual);
}

// Runs the failed step again, and the cache after a client that failed, as the check
// would have; a client check that fails now fails as the whole check does.
async function runFailedStep(step: GameStep): Promise<void> {
  if (step === "cache") return finishGameSteps([await cacheStep()], false);
  let client: StepFailure | null;
  try {
    client = await clientStep();
  } catch (error) {
    if (!(error instanceof CheckFailure)) throw error;
    console.error("Update check failed:", error.message);
    setStatus("Update check failed - Ready to play anyway", "error");
    setPlayEnabled(true);
    return;
  }
  finishGameSteps([client, await cacheStep()], false);
}

async function underCheck(manual: boolean, body: () => Promise<void>): Promise<void> {
  if (state.updateCheckInProgress) {
    setStatus("Update check already in progress...");
    return;
  }
  beginUpdateCheck(manual);
  try {
    await body();
  } finally {
    endUpdateCheck();
  }
}

export async function runUpdateCheck(options: { manual?: boolean } = {}): Promise<void> {
  const manual = options.manual === true;
  await underCheck(manual, () => runChecks(manual));
}

// What Retry and Play run after a failure: the failed step alone, or the whole check
// when the check itself failed.
export async function retryFailedStep(): Promise<void> {
  const step = failedStep;
  if (step === null) return runUpdateCheck({ manual: false });
  await underCheck(false, () => runFailedStep(step));
}

export function setupRetryButton(): void {
  retryButton().addEventListener("click", () => void retryFailedStep());
}
