// The "Repair game files" control of the settings dialog: one repair at a time, its
// progress from the repair's own download-progress events, and its outcome in words.
import { element } from "./dom";
import { progressDetails, progressPercent, type DownloadProgress } from "./progress";
import { errorText, invoke } from "./shell";

const REPAIR_LABEL = "Repairing game files...";
const IDLE_TEXT = "Checks every game file and downloads again what is missing or damaged.";

let repairing = false;

function showRepairState(text: string, kind: "idle" | "busy" | "done" | "error"): void {
  const status = element("repairStatus");
  status.textContent = text;
  status.classList.toggle("error", kind === "error");
  element<HTMLButtonElement>("repairGameFiles").disabled = kind === "busy";
  element("repairProgress").hidden = kind !== "busy";
}

// A bar of the page's own kind, like the main progress bar.
function showRepairPercent(percent: number): void {
  const bar = element("repairProgress");
  bar.setAttribute("aria-valuenow", String(percent));
  (bar.firstElementChild as HTMLElement).style.width = `${percent}%`;
}

async function repairGameFiles(): Promise<void> {
  if (repairing) return;
  repairing = true;
  showRepairPercent(0);
  showRepairState("Checking game files...", "busy");
  try {
    await invoke("repair_cache");
    showRepairState("Game files checked and repaired.", "done");
  } catch (error) {
    showRepairState(`Repair failed: ${errorText(error)}`, "error");
  } finally {
    repairing = false;
  }
}

// Only the repair's own events move its bar: an update's download has a label of its own.
export function handleRepairProgress(payload: unknown): void {
  if (!repairing || typeof payload !== "object" || payload === null) return;
  const progress = payload as DownloadProgress;
  if (progress.label !== REPAIR_LABEL) return;
  showRepairPercent(progressPercent(progress));
  element("repairStatus").textContent = progressDetails(progress);
}

export function setupRepairControl(): void {
  showRepairState(IDLE_TEXT, "idle");
  element("repairGameFiles").addEventListener("click", () => void repairGameFiles());
}
