// The shared alert dialog, which also asks the page's confirmations.
import { closeDialog, openDialog } from "./dialogs";
import { element } from "./dom";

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
