// Every control the keyboard reaches shows the focus ring, in every engine. Engines
// decide by themselves when a focus is worth a ring (`:focus-visible`), and they
// differ: WebKitGTK draws none for a focus the page moves itself after a pointer press,
// such as each Tab inside a dialog opened with the mouse. The page marks the document
// while the keyboard is in use instead, from the first key until the next pointer
// press, and the styles draw the ring for any focus while the mark is on.

const kKeyboardMark = "keyboard-used";

function onKeyDown(event: KeyboardEvent): void {
  // Shortcuts with a modifier (copying, the browser's own) are not moving around.
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  document.documentElement.classList.add(kKeyboardMark);
}

function onPointerDown(): void {
  document.documentElement.classList.remove(kKeyboardMark);
}

// The page starts marked: the window opens with the focus on Play (focus-keeper.ts),
// which should show where the keyboard is before the first key.
export function showFocusForKeyboard(): void {
  document.documentElement.classList.add(kKeyboardMark);
  window.addEventListener("keydown", onKeyDown, true);
  window.addEventListener("pointerdown", onPointerDown, true);
}
