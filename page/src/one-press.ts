// One press, one action. A held Enter or Space sends keydown after keydown; each would
// press whatever has the focus now, and after the first press that is often a new
// dialog's button (a confirmation, an alert, the settings dialog again). Only the
// first keydown of a press reaches the page; the rest are dropped before any control
// sees them. Engines that do not mark repeats are caught by the missing keyup.
//
// A quick second press is the same gesture too: a double Enter or a double click on
// a dialog's button closes the dialog with the first press, and the second lands on
// the control the focus went back to (the opener, which opens the dialog again) or on
// whatever lay under the dialog. For a short while after a dialog closes, activation
// keys on that control and the later clicks of a multiple click anywhere are dropped;
// a link opens its address once however quickly it is pressed twice.

const kActivationKeys = new Set(["Enter", " ", "Spacebar"]);
const heldKeys = new Set<string>();

// Longer than a double click or a fast double key press (Windows' double-click time
// is 500 ms, GTK's 400 ms), shorter than a deliberate second press.
export const kSecondPressMs = 500;

interface HeldOff {
  control: HTMLElement;
  until: number;
}

let heldOff: HeldOff | null = null;

function holdingOff(): HeldOff | null {
  if (heldOff && performance.now() > heldOff.until) heldOff = null;
  return heldOff;
}

function isHeldOff(event: Event): boolean {
  const held = holdingOff();
  return held !== null && event.target instanceof Node && held.control.contains(event.target);
}

function drop(event: Event): void {
  event.preventDefault();
  event.stopImmediatePropagation();
}

function onKeyDown(event: KeyboardEvent): void {
  if (!kActivationKeys.has(event.key)) return;
  const repeated = event.repeat || heldKeys.has(event.key);
  heldKeys.add(event.key);
  if (repeated || isHeldOff(event)) drop(event);
}

function onKeyUp(event: KeyboardEvent): void {
  heldKeys.delete(event.key);
  // Space presses a button on its release.
  if (kActivationKeys.has(event.key) && isHeldOff(event)) drop(event);
}

function onKeyPress(event: KeyboardEvent): void {
  if (kActivationKeys.has(event.key) && isHeldOff(event)) drop(event);
}

// A click the player means on its own starts a new count; a double click's second
// half counts on from the first.
function onClick(event: MouseEvent): void {
  if (event.detail > 1 && holdingOff()) drop(event);
}

// The player moved on: the control they go to takes presses at once.
function onFocusIn(event: FocusEvent): void {
  if (heldOff && !(event.target instanceof Node && heldOff.control.contains(event.target))) heldOff = null;
}

// A key released while the window was away never sends its keyup here.
function forgetHeldKeys(): void {
  heldKeys.clear();
}

// Called with the control a closing dialog gave the focus back to.
export function holdOffSecondPress(control: HTMLElement): void {
  heldOff = { control, until: performance.now() + kSecondPressMs };
}

const lastActivation = new WeakMap<Element, number>();

// Whether this activation of the control is the first within the second-press time.
export function isFirstActivation(control: Element): boolean {
  const now = performance.now();
  const last = lastActivation.get(control);
  if (last !== undefined && now - last < kSecondPressMs) return false;
  lastActivation.set(control, now);
  return true;
}

export function allowOneActionPerPress(): void {
  window.addEventListener("keydown", onKeyDown, true);
  window.addEventListener("keypress", onKeyPress, true);
  window.addEventListener("keyup", onKeyUp, true);
  window.addEventListener("click", onClick, true);
  window.addEventListener("focusin", onFocusIn, true);
  window.addEventListener("blur", forgetHeldKeys);
}
