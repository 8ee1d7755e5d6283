import { closeDialog, openDialog } from "./dialogs";
import { loadConfig } from "./config";
import { invoke } from "./shell";
import { state } from "./state";
import "./styles/settings.css";

const DEFAULT_CLOSE_DELAY = 5;

function element<T extends HTMLElement>(id: string): T {
  return document.getElementById(id) as T;
}

function closeSettingsDialog(): void {
  closeDialog(element("settingsModal"));
}

function selectTab(tab: HTMLElement): void {
  document.querySelectorAll(".settings-tab, .settings-tab-content").forEach((item) => item.classList.remove("active"));
  tab.classList.add("active");
  element(tab.dataset.tab === "general" ? "generalTab" : "whatsNewTab").classList.add("active");
}

function resetSettingsControls(): void {
  element<HTMLInputElement>("closeOnLaunch").checked = false;
  element<HTMLInputElement>("closeDelay").value = String(DEFAULT_CLOSE_DELAY);
  element("closeDelayValue").textContent = String(DEFAULT_CLOSE_DELAY);
}

// The page keeps the new values even when the store refuses them; the player is not
// told, and the stored settings stay as they were.
async function saveConfig(): Promise<void> {
  state.config.closeOnLaunch = element<HTMLInputElement>("closeOnLaunch").checked;
  state.config.closeDelay = parseInt(element<HTMLInputElement>("closeDelay").value, 10);
  state.config.autoUpdate = true;
  try {
    await invoke("save_config", { config: state.config });
    console.log("Config saved:", state.config);
  } catch (error) {
    console.error("Failed to save config:", error);
  }
  closeSettingsDialog();
}

export function setupSettingsListeners(): void {
  const modal = element("settingsModal");
  element("settingsButton").addEventListener("click", (event) => {
    event.preventDefault();
    openDialog(modal);
  });
  document.querySelectorAll<HTMLElement>(".settings-tab").forEach((tab) => {
    tab.addEventListener("click", () => selectTab(tab));
  });
  const slider = element<HTMLInputElement>("closeDelay");
  slider.addEventListener("input", () => (element("closeDelayValue").textContent = slider.value));
  element("resetSettings").addEventListener("click", resetSettingsControls);
  element("saveSettings").addEventListener("click", () => void saveConfig());
  element("cancelSettings").addEventListener("click", () => {
    closeSettingsDialog();
    void loadConfig();
  });
  // Closing without Cancel keeps the edits in the controls for a later Save.
  element("closeSettings").addEventListener("click", closeSettingsDialog);
  modal.addEventListener("click", (event) => {
    if (event.target === modal) closeSettingsDialog();
  });
}
