import { loadConfig } from "./config";
import { closeDialog, openDialog } from "./dialogs";
import { element } from "./dom";
import { invoke } from "./shell";
import { state } from "./state";
import "./styles/settings.css";

const DEFAULT_CLOSE_DELAY = 5;

function closeSettingsDialog(): void {
  closeDialog(element("settingsModal"));
}

function settingsTabs(): HTMLElement[] {
  return Array.from(document.querySelectorAll<HTMLElement>(".settings-tab"));
}

// Only the chosen tab is a stop for Tab; the arrow keys move between the tabs.
function selectTab(tab: HTMLElement): void {
  document.querySelectorAll(".settings-tab, .settings-tab-content").forEach((item) => item.classList.remove("active"));
  for (const each of settingsTabs()) {
    each.setAttribute("aria-selected", String(each === tab));
    each.tabIndex = each === tab ? 0 : -1;
  }
  tab.classList.add("active");
  element(tab.dataset.tab === "general" ? "generalTab" : "whatsNewTab").classList.add("active");
}

const kTabKeys: Record<string, (index: number, count: number) => number> = {
  ArrowDown: (index, count) => (index + 1) % count,
  ArrowRight: (index, count) => (index + 1) % count,
  ArrowUp: (index, count) => (index + count - 1) % count,
  ArrowLeft: (index, count) => (index + count - 1) % count,
  Home: () => 0,
  End: (_, count) => count - 1,
};

function onTabKey(event: KeyboardEvent): void {
  const move = kTabKeys[event.key];
  const tabs = settingsTabs();
  const index = tabs.indexOf(event.currentTarget as HTMLElement);
  if (!move || index < 0) return;
  event.preventDefault();
  const next = tabs[move(index, tabs.length)];
  selectTab(next);
  next.focus();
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
  settingsTabs().forEach((tab) => {
    tab.addEventListener("click", () => selectTab(tab));
    tab.addEventListener("keydown", onTabKey);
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
