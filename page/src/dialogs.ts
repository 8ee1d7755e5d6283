// Opening and closing the page's dialogs the way the platform's own behave: focus
// moves into the dialog, Tab cannot leave it, everything else is inert while it is
// open, and closing it gives focus back to the control that opened it. Without a
// dialog, Tab goes round the page's own controls and never out of the page.
import { isTabKey } from "./dom";
import { holdOffSecondPress } from "./one-press";

interface OpenDialog {
  dialog: HTMLElement;
  opener: HTMLElement | null;
}

// Dialogs can stand on one another (the alert over the character dialog); the last
// one opened is the one the player works in.
const openDialogs: OpenDialog[] = [];

const kFocusable = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  '[tabindex]:not([tabindex="-1"])',
].join(", ");

const kFields = "input:not([disabled]), select:not([disabled]), textarea:not([disabled])";

function isShown(element: HTMLElement): boolean {
  return element.getClientRects().length > 0 && getComputedStyle(element).visibility !== "hidden";
}

// In the order Tab visits them; controls taken out of the order (the tabs not chosen)
// are left out.
export function focusableIn(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(kFocusable)).filter(
    (element) => element.tabIndex >= 0 && isShown(element),
  );
}

function topDialog(): OpenDialog | undefined {
  return openDialogs[openDialogs.length - 1];
}

// Only the dialog on top takes input; the rest of the document's top-level parts,
// the dialogs beneath included, are inert until it closes.
function updateInertness(): void {
  const top = topDialog()?.dialog;
  for (const part of Array.from(document.body.children)) {
    if (part instanceof HTMLElement && part.tagName !== "SCRIPT") part.inert = top !== undefined && part !== top;
  }
}

function initialFocus(dialog: HTMLElement, preferred?: HTMLElement | null): HTMLElement {
  if (preferred && isShown(preferred)) return preferred;
  const field = Array.from(dialog.querySelectorAll<HTMLElement>(kFields)).find(isShown);
  return field ?? focusableIn(dialog)[0] ?? dialog;
}

export function isDialogOpen(dialog: HTMLElement): boolean {
  return openDialogs.some((open) => open.dialog === dialog);
}

// preferred names the control to focus instead of the first field (the alert's
// primary button, the character dialog's username field).
export function openDialog(dialog: HTMLElement, preferred?: HTMLElement | null): void {
  if (isDialogOpen(dialog)) return;
  const active = document.activeElement;
  const opener = active instanceof HTMLElement && active !== document.body ? active : null;
  openDialogs.push({ dialog, opener });
  dialog.classList.add("active");
  updateInertness();
  initialFocus(dialog, preferred).focus();
}

export function closeDialog(dialog: HTMLElement): void {
  const index = openDialogs.findIndex((open) => open.dialog === dialog);
  dialog.classList.remove("active");
  if (index < 0) return;
  const [{ opener }] = openDialogs.splice(index, 1);
  updateInertness();
  if (index !== openDialogs.length) return;
  // The opener may be gone (a deleted character's row) or sit under another dialog.
  const top = topDialog()?.dialog;
  const returnTo =
    opener && opener.isConnected && !opener.closest("[inert]") && isShown(opener) ? opener : top && initialFocus(top);
  if (!returnTo) return;
  returnTo.focus();
  // The press that closed the dialog is not to press the control focus came back to.
  holdOffSecondPress(returnTo);
}

function nextControl(controls: HTMLElement[], backwards: boolean): HTMLElement {
  const index = controls.indexOf(document.activeElement as HTMLElement);
  if (index < 0) return backwards ? controls[controls.length - 1] : controls[0];
  return controls[(index + (backwards ? -1 : 1) + controls.length) % controls.length];
}

// The dialog moves the focus itself on every Tab: engines differ in what else they
// stop on (a scrolling area, the dialog's own box), and a stop that shows nothing
// leaves the player guessing where the keyboard is.
function keepTabInside(event: KeyboardEvent, dialog: HTMLElement): void {
  event.preventDefault();
  const controls = focusableIn(dialog);
  if (controls.length > 0) nextControl(controls, event.shiftKey).focus();
}

// On the main view the engine moves the focus, except at the ends of the page, where
// it would leave for the window's own nothing, and from nowhere (the focus dropped to
// the document), where it would start at an unseen place.
function keepTabOnPage(event: KeyboardEvent): void {
  const app = document.querySelector<HTMLElement>(".app");
  if (!app) return;
  const controls = focusableIn(app);
  if (controls.length === 0) return;
  const active = document.activeElement;
  const atEnd = active === controls[event.shiftKey ? 0 : controls.length - 1];
  const nowhere = !(active instanceof HTMLElement) || !app.contains(active);
  if (!atEnd && !nowhere) return;
  event.preventDefault();
  nextControl(controls, event.shiftKey).focus();
}

function onTab(event: KeyboardEvent): void {
  if (!isTabKey(event) || event.altKey || event.ctrlKey || event.metaKey) return;
  const top = topDialog();
  if (top) keepTabInside(event, top.dialog);
  else keepTabOnPage(event);
}

document.addEventListener("keydown", onTab);
