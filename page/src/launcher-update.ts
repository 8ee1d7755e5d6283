// The update check's first step: the launcher's own version, and its update when the
// website offers one.
import { showAlert } from "./alert-dialog";
import { checkCommand } from "./check-command";
import { pageLog } from "./log";
import { hideProgress, showProgress } from "./progress";
import { errorText, invoke } from "./shell";
import { state } from "./state";
import { setStatus } from "./status";
import { updateVersionText } from "./version-text";

interface LauncherUpdateInfo {
  updateAvailable?: boolean;
  currentVersion?: string;
  latestVersion?: string;
  mandatory?: boolean;
}

// How the native side begins the command it leaves for the player to run when it
// could not hand the update to the package system.
const kManualUpdateAdvice = "To update it yourself, run: ";

export async function refreshLauncherVersion(): Promise<void> {
  try {
    const version = await invoke<unknown>("get_launcher_version");
    if (typeof version === "string") state.launcherVersion = version;
  } catch {
    // The built-in version stays; the player is not told.
  }
  updateVersionText();
}

// Resolves true when the launcher is being replaced and the check must go no further.
export async function launcherStep(manual: boolean): Promise<boolean> {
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
