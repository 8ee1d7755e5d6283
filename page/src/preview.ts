// Preview mode: the page opened in an ordinary browser, without the window shell.
// Settings and characters live in local storage and the update check is simulated,
// so the page can be worked on outside the launcher.
import { showAlert } from "./alert-dialog";
import { handleDownloadProgress, hideProgress, showProgress } from "./progress";

const kConfigKey = "launcher_config";
const kCharactersKey = "morvane_characters";

function readStored(key: string): unknown {
  const text = localStorage.getItem(key);
  if (text === null) return null;
  try {
    return JSON.parse(text);
  } catch {
    return null;
  }
}

function readConfig(): Record<string, unknown> {
  const stored = readStored(kConfigKey);
  const config = { closeOnLaunch: false, autoUpdate: true, closeDelay: 5 };
  return typeof stored === "object" && stored !== null ? { ...config, ...stored } : config;
}

export async function previewInvoke<T>(name: string, args: Record<string, unknown>): Promise<T> {
  switch (name) {
    case "get_config":
      return readConfig() as T;
    case "save_config":
      localStorage.setItem(kConfigKey, JSON.stringify(args.config));
      return null as T;
    case "get_characters": {
      const stored = readStored(kCharactersKey);
      return (Array.isArray(stored) ? stored : []) as T;
    }
    case "save_characters":
      localStorage.setItem(kCharactersKey, JSON.stringify(args.characters));
      return null as T;
    default:
      throw "Preview Mode";
  }
}

function pause(milliseconds: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, milliseconds));
}

async function simulateDownload(): Promise<void> {
  showProgress();
  for (let percentage = 10; percentage <= 100; percentage += 10) {
    handleDownloadProgress({ percentage, speed: 2048.5, eta: (100 - percentage) / 20, label: "Simulated download..." });
    await pause(80);
  }
  hideProgress();
}

export async function simulateUpdateCheck(): Promise<void> {
  await pause(1500);
  if (Math.random() < 0.5) await simulateDownload();
}

export async function previewLaunch(what: string): Promise<void> {
  await showAlert(`${what} is not available in preview mode; open the page inside the launcher to play.`, "Preview Mode");
}
