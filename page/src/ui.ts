// Status line, progress display, version text and the shared alert dialog.
import { closeDialog, openDialog } from "./dialogs";
import { showProgressValue } from "./progress";
import { state } from "./state";

function element<T extends HTMLElement = HTMLElement>(id: string): T {
  return document.getElementById(id) as T;
}

// A failure reads differently from progress and is announced at once, so that it is
// never taken for one more step on the way to "Ready to play!".
export type StatusTone = "progress" | "error";

export function setStatus(text: string, tone: StatusTone = "progress"): void {
  const status = element("status");
  status.classList.toggle("status-error", tone === "error");
  status.setAttribute("aria-live", tone === "error" ? "assertive" : "polite");
  status.textContent = text;
}

export function resetProgress(): void {
  showProgressValue(0);
  element("progressFill").classList.remove("has-progress");
  element("progressDetails").textContent = "";
}

export function showProgress(): void {
  resetProgress();
  element("progressContainer").hidden = false;
}

export function hideProgress(): void {
  element("progressContainer").hidden = true;
  resetProgress();
}

export function updateVersionText(): void {
  const launcher = `Launcher v${state.launcherVersion}`;
  element("versionText").textContent = state.clientVersion
    ? `${launcher} · Client ${state.clientVersion}`
    : launcher;
}

const kMarkupEntities: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

export function escapeHtml(text: unknown): string {
  return String(text ?? "").replace(/[&<>"']/g, (character) => kMarkupEntities[character]);
}

// The alert and the confirmation share one dialog. Requests that arrive while one is
// on screen wait in order of arrival, so a press only ever answers the one shown.
type DialogKind = "alert" | "confirm";

interface DialogRequest {
  kind: DialogKind;
  message: string;
  title: string;
  resolve: (answer: boolean) => void;
}

const waitingRequests: DialogRequest[] = [];
let shownRequest: DialogRequest | null = null;

function present(request: DialogRequest): void {
  shownRequest = request;
  const dialog = element("customAlertModal");
  const okButton = element<HTMLButtonElement>("alertOkBtn");
  const cancelButton = element<HTMLButtonElement>("alertCancelBtn");
  element("alertModalTitle").textContent = request.title;
  element("alertModalMessage").textContent = request.message;
  const confirming = request.kind === "confirm";
  cancelButton.hidden = !confirming;
  okButton.textContent = confirming ? "Delete" : "OK";

  const answer = (value: boolean): void => {
    okButton.removeEventListener("click", onOk);
    cancelButton.removeEventListener("click", onCancel);
    closeDialog(dialog);
    shownRequest = null;
    request.resolve(value);
    const next = waitingRequests.shift();
    if (next) present(next);
  };
  const onOk = (): void => answer(true);
  const onCancel = (): void => answer(false);
  okButton.addEventListener("click", onOk);
  if (confirming) cancelButton.addEventListener("click", onCancel);
  // A question that destroys something opens on its safe answer.
  openDialog(dialog, confirming ? cancelButton : okButton);
}

function requestDialog(kind: DialogKind, message: unknown, title: string): Promise<boolean> {
  return new Promise((resolve) => {
    const request: DialogRequest = { kind, message: String(message ?? ""), title, resolve };
    if (shownRequest) waitingRequests.push(request);
    else present(request);
  });
}

export function showAlert(message: unknown, title = "Alert"): Promise<boolean> {
  return requestDialog("alert", message, title);
}

export function showConfirm(message: unknown, title = "Confirm"): Promise<boolean> {
  return requestDialog("confirm", message, title);
}
