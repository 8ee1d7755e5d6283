// The window's own buttons. They are wired before anything else runs, so that − and ✕
// work even while the start-up waits for, or trips over, the native side.
import { closeWindow, errorText, minimizeWindow } from "./shell";

let attached = false;

export function setupWindowControls(): void {
  if (attached) return;
  attached = true;
  document.getElementById("minimize")?.addEventListener("click", () => {
    minimizeWindow().catch((error) => console.error("Failed to minimize:", errorText(error)));
  });
  document.getElementById("close")?.addEventListener("click", () => {
    closeWindow().catch((error) => console.error("Failed to close:", errorText(error)));
  });
}
