// The window's own buttons, minimise and close.
import { closeWindow, errorText, minimizeWindow } from "./shell";

export function setupWindowControls(): void {
  document.getElementById("minimize")?.addEventListener("click", () => {
    minimizeWindow().catch((error) => console.error("Failed to minimize:", errorText(error)));
  });
  document.getElementById("close")?.addEventListener("click", () => {
    closeWindow().catch((error) => console.error("Failed to close:", errorText(error)));
  });
}
