// Reading the settings record into the page's copy and the settings controls.
import { isObject } from "./answers";
import { errorText, invoke } from "./shell";
import { type Config, defaultConfig, state } from "./state";

// A delay governs the countdown only as a whole number of seconds; anything else would
// count down "NaN" or close at once, so the default stands in for it.
function isWholeNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= 0;
}

// Each field the answer gets wrong keeps its default; an answer that is not a record
// at all is no answer.
export function usableConfig(answer: unknown): Config | null {
  if (!isObject(answer)) return null;
  const defaults = defaultConfig();
  return {
    closeOnLaunch: typeof answer.closeOnLaunch === "boolean" ? answer.closeOnLaunch : defaults.closeOnLaunch,
    autoUpdate: typeof answer.autoUpdate === "boolean" ? answer.autoUpdate : defaults.autoUpdate,
    closeDelay: isWholeNumber(answer.closeDelay) ? answer.closeDelay : defaults.closeDelay,
  };
}

export async function loadConfig(): Promise<void> {
  let config: Config | null;
  try {
    const answer = await invoke<unknown>("get_config");
    config = usableConfig(answer);
    if (!config) throw `get_config answered ${String(JSON.stringify(answer)).slice(0, 200)}`;
  } catch (error) {
    console.error("Failed to load config:", errorText(error));
    return;
  }
  state.config = config;
  const closeOnLaunch = document.getElementById("closeOnLaunch") as HTMLInputElement | null;
  const closeDelay = document.getElementById("closeDelay") as HTMLInputElement | null;
  const closeDelayValue = document.getElementById("closeDelayValue");
  if (closeOnLaunch) closeOnLaunch.checked = config.closeOnLaunch;
  if (closeDelay) closeDelay.value = String(config.closeDelay);
  if (closeDelayValue) closeDelayValue.textContent = String(config.closeDelay);
}
