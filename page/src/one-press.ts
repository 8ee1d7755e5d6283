// One press, one action. A held Enter or Space sends keydown after keydown; each would
// press whatever has the focus now, and after the first press that is often a new
// dialog's button (a confirmation, an alert, the settings dialog again). Only the
// first keydown of a press reaches the page; the rest are dropped before any control
// sees them. Engines that do not mark repeats are caught by the missing keyup.

const kActivationKeys = new Set(["Enter", " ", "Spacebar"]);
const heldKeys = new Set<string>();

function onKeyDown(event: KeyboardEvent): void {
  if (!kActivationKeys.has(event.key)) return;
  const repeated = event.repeat || heldKeys.has(event.key);
  heldKeys.add(event.key);
  if (!repeated) return;
  event.preventDefault();
  event.stopImmediatePropagation();
}

function onKeyUp(event: KeyboardEvent): void {
  heldKeys.delete(event.key);
}

// A key released while the window was away never sends its keyup here.
function forgetHeldKeys(): void {
  heldKeys.clear();
}

export function allowOneActionPerPress(): void {
  window.addEventListener("keydown", onKeyDown, true);
  window.addEventListener("keyup", onKeyUp, true);
  window.addEventListener("blur", forgetHeldKeys);
}
