// A button that is disabled while it has the focus drops the focus to the document,
// and the keyboard starts over from the top. Such a button hands the focus to the
// status line, where what it started is told, and takes it back when it is enabled
// again, unless the player has moved on meanwhile.

let parked: HTMLButtonElement | null = null;

function statusLine(): HTMLElement {
  return document.getElementById("status") as HTMLElement;
}

// The window opens with the keyboard on Play, what nearly every player opens the
// launcher for, so Enter alone starts the game. Play waits for the update check, so
// the focus waits on the status line meanwhile and moves on to Play once it is let go.
export function focusFirstControl(button: HTMLButtonElement): void {
  if (!button.disabled) {
    button.focus();
    return;
  }
  parked = button;
  statusLine().focus({ preventScroll: true });
}

export function setButtonDisabled(button: HTMLButtonElement, disabled: boolean): void {
  if (disabled && document.activeElement === button) {
    parked = button;
    statusLine().focus({ preventScroll: true });
  }
  button.disabled = disabled;
  if (disabled || parked !== button) return;
  parked = null;
  const focused = document.activeElement;
  if (focused === statusLine() || focused === document.body || focused === null) button.focus();
}
