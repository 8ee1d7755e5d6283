// The Play button's enabled state: the update check holds it off while it runs, and
// Play while it launches. A held-off Play says why when the page knows.
import { setDisabledReason } from "./disabled-reason";
import { element } from "./dom";
import { setButtonDisabled } from "./focus-keeper";

export const kPlayWaitsForCheck = "Checking for updates…";
export const kPlayWaitsForClient = "The game client is not installed yet";

export function playButton(): HTMLButtonElement {
  return element<HTMLButtonElement>("playButton");
}

export function setPlayEnabled(enabled: boolean, reason = ""): void {
  setButtonDisabled(playButton(), !enabled);
  setDisabledReason(playButton(), enabled ? "" : reason);
}
