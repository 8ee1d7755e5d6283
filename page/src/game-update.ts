// The update check's game steps: the client, which Play needs, and the cache, which
// it does not.
import { checkCommand } from "./check-command";
import { kPlayWaitsForClient, setPlayEnabled } from "./play-button";
import { hideProgress, showProgress } from "./progress";
import { errorText, invoke } from "./shell";
import { state } from "./state";
import { setStatus } from "./status";
import { updateVersionText } from "./version-text";

interface UpdateInfo {
  updateAvailable?: boolean;
  version?: string;
}

async function downloadClientUpdate(info: UpdateInfo): Promise<void> {
  setStatus("Downloading update...");
  setPlayEnabled(false, kPlayWaitsForClient);
  showProgress();
  try {
    await invoke("download_update", { updateInfo: info });
    setStatus("Update complete - Ready to play!");
    hideProgress();
    setPlayEnabled(true);
  } catch (error) {
    state.updatesFailed = true;
    setStatus(`Download failed: ${errorText(error)}`, "error");
    setPlayEnabled(false, `Download failed: ${errorText(error)}`);
    hideProgress();
  }
}

export async function clientStep(): Promise<void> {
  setStatus("Checking for client updates...");
  const info = await checkCommand<UpdateInfo>("check_for_updates");
  if (info.updateAvailable === true) await downloadClientUpdate(info);
  if (typeof info.version === "string" && info.version) {
    state.clientVersion = info.version;
    updateVersionText();
  }
}

// The cache never blocks play: any failure here is only written to the console.
export async function cacheStep(): Promise<void> {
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
