// The Play button's enabled state: the update check holds it off while it runs, and
// Play while it launches.
import { element } from "./dom";
import { setButtonDisabled } from "./focus-keeper";

export function playButton(): HTMLButtonElement {
  return element<HTMLButtonElement>("playButton");
}

export function setPlayEnabled(enabled: boolean): void {
  setButtonDisabled(playButton(), !enabled);
}
