// Play and Quick Play: starting the game client for the chosen character, or for the
// Quick Play characters, and what the launcher does once it is started.
import { showAlert } from "./alert-dialog";
import { updateQuickPlayButton } from "./character-panel";
import { getPlainPassword, getQuickPlayCharacters, getSelectedCharacter } from "./character-store";
import { element } from "./dom";
import { setButtonDisabled } from "./focus-keeper";
import { playButton, setPlayEnabled } from "./play-button";
import { previewLaunch } from "./preview";
import { closeWindow, errorText, hasShell, invoke } from "./shell";
import { state } from "./state";
import { setStatus } from "./status";

const kRelaunchDelayMs = 2000;

// Nothing cancels the countdown: the player asked for the launcher to go away.
function startCloseCountdown(): void {
  const delay = Number(state.config.closeDelay);
  let count = delay;
  setStatus(`Closing in ${count} seconds...`);
  const ticker = setInterval(() => {
    count -= 1;
    if (count > 0) setStatus(`Closing in ${count} seconds...`);
    else clearInterval(ticker);
  }, 1000);
  setTimeout(() => {
    closeWindow().catch((error) => console.error("Failed to close:", errorText(error)));
  }, delay * 1000);
}

// checkAgain runs the update check once more (main.ts hands it in).
async function launchGame(checkAgain: () => Promise<void>): Promise<void> {
  const label = element("playButtonText");
  setPlayEnabled(false);
  label.textContent = "LAUNCHING...";
  // The launch's own error after a failed check advises pressing Play to download the
  // client, so Play first tries the checks and downloads again.
  if (state.updatesFailed && !state.updateCheckInProgress) {
    await checkAgain();
    setPlayEnabled(false);
  }
  const character = getSelectedCharacter();
  if (!hasShell()) {
    await previewLaunch("Play");
    setPlayEnabled(true);
    label.textContent = "PLAY";
    return;
  }
  try {
    await invoke("launch_client", {
      username: character ? character.username : "",
      password: getPlainPassword(character),
    });
  } catch (error) {
    console.error("Failed to launch game:", errorText(error));
    setStatus(`Launch failed: ${errorText(error)}`, "error");
    setPlayEnabled(true);
    label.textContent = "PLAY";
    return;
  }
  label.textContent = "LAUNCHED";
  setStatus("Client launched successfully");
  if (state.config.closeOnLaunch) return startCloseCountdown();
  setTimeout(() => {
    setPlayEnabled(true);
    label.textContent = "PLAY";
    setStatus("Ready to play!");
  }, kRelaunchDelayMs);
}

async function launchQuickPlay(): Promise<void> {
  const button = element<HTMLButtonElement>("quickPlayButton");
  setButtonDisabled(button, true);
  const characters = getQuickPlayCharacters();
  if (characters.length === 0) {
    await showAlert("No characters with Quick Play enabled", "Quick Play");
    setButtonDisabled(button, false);
    return;
  }
  if (!hasShell()) {
    await previewLaunch("Quick Play");
    updateQuickPlayButton();
    return;
  }
  const credentials = characters.map((c) => ({ username: c.username, password: getPlainPassword(c) }));
  // The clients start one after another with a pause between them; the button says
  // so until the last one has started.
  const label = button.querySelector<HTMLElement>(".quick-play-text")!;
  label.textContent = "LAUNCHING...";
  try {
    await invoke("launch_quick_play", { credentials });
  } catch (error) {
    label.textContent = "QUICK PLAY";
    console.error("Failed to launch Quick Play:", errorText(error));
    setStatus(`Quick Play launch failed: ${errorText(error)}`, "error");
    setButtonDisabled(button, false);
    updateQuickPlayButton();
    return;
  }
  label.textContent = "QUICK PLAY";
  const count = characters.length;
  setStatus(`Launched ${count} client${count > 1 ? "s" : ""} with Quick Play`);
  if (state.config.closeOnLaunch) return startCloseCountdown();
  setTimeout(() => {
    setButtonDisabled(button, false);
    updateQuickPlayButton();
    setStatus("Ready to play!");
  }, kRelaunchDelayMs);
}

export function setupPlayButtons(checkAgain: () => Promise<void>): void {
  playButton().addEventListener("click", () => void launchGame(checkAgain));
  element("quickPlayButton").addEventListener("click", () => void launchQuickPlay());
}
