// The page's in-memory state; the native side keeps none between commands.

export interface Config {
  closeOnLaunch: boolean;
  autoUpdate: boolean;
  closeDelay: number;
}

export const BUILTIN_LAUNCHER_VERSION = "1.4.4";

export function defaultConfig(): Config {
  return { closeOnLaunch: false, autoUpdate: true, closeDelay: 5 };
}

export const state = {
  config: defaultConfig(),
  launcherVersion: BUILTIN_LAUNCHER_VERSION,
  clientVersion: "",
  updateCheckInProgress: false,
};
