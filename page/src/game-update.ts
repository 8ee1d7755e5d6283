// The update check's game steps: the client, which Play needs, and the cache, which
// it does not. Each answers how it ended, so that a failure is never followed by
// "Ready to play!".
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

export type GameStep = "client" | "cache";

// A step that did not get its file: what the status line then keeps saying, and
// whether the player stopped it (its bytes are kept, and the next run goes on).
export interface StepFailure {
  step: GameStep;
  status: string;
  cancelled: boolean;
}

// The download command's answer when cancel_download stopped it.
const kCancelled = "Download cancelled";

function cancelledStep(step: GameStep): StepFailure {
  return { step, status: "Download cancelled — Check for Updates or Play resumes it", cancelled: true };
}

async function downloadClientUpdate(info: UpdateInfo): Promise<StepFailure | null> {
  setStatus("Downloading update...");
  setPlayEnabled(false, kPlayWaitsForClient);
  showProgress();
  try {
    await invoke("download_update", { updateInfo: info });
    setStatus("Update complete - Ready to play!");
    hideProgress();
    setPlayEnabled(true);
    return null;
  } catch (error) {
    state.updatesFailed = true;
    hideProgress();
    if (errorText(error) === kCancelled) {
      setStatus(cancelledStep("client").status);
      setPlayEnabled(false, cancelledStep("client").status);
      return cancelledStep("client");
    }
    const status = `Download failed: ${errorText(error)}`;
    setStatus(status, "error");
    setPlayEnabled(false, status);
    return { step: "client", status, cancelled: false };
  }
}

export async function clientStep(): Promise<StepFailure | null> {
  setStatus("Checking for client updates...");
  const info = await checkCommand<UpdateInfo>("check_for_updates");
  const failure = info.updateAvailable === true ? await downloadClientUpdate(info) : null;
  if (typeof info.version === "string" && info.version) {
    state.clientVersion = info.version;
    updateVersionText();
  }
  return failure;
}

// The cache never blocks play, but a cache that could not be brought up to date is
// said so, with the cause's own text.
export async function cacheStep(): Promise<StepFailure | null> {
  try {
    setStatus("Checking for cache updates...");
    const info = await invoke<{ updateAvailable?: boolean } | null>("check_cache_updates");
    if (info?.updateAvailable === true) {
      setStatus("Downloading game cache...");
      showProgress();
      await invoke("download_cache");
      hideProgress();
    }
    return null;
  } catch (error) {
    console.warn("Cache update skipped:", errorText(error));
    hideProgress();
    if (errorText(error) === kCancelled) return cancelledStep("cache");
    return { step: "cache", status: `Game cache is not up to date: ${errorText(error)}`, cancelled: false };
  }
}
