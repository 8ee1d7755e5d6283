// The page's in-memory state; the native side keeps none between commands.

export interface Config {
  closeOnLaunch: boolean;
  autoUpdate: boolean;
  closeDelay: number;
}

// The launcher's version as the build knows it (the CMake project's version); the
// running launcher's own answer replaces it during the update check.
export const BUILTIN_LAUNCHER_VERSION = __LAUNCHER_VERSION__;

export function defaultConfig(): Config {
  return { closeOnLaunch: false, autoUpdate: true, closeDelay: 5 };
}

export const state = {
  config: defaultConfig(),
  launcherVersion: BUILTIN_LAUNCHER_VERSION,
  clientVersion: "",
  updateCheckInProgress: false,
  // The last check could not make sure the client is there and current.
  updatesFailed: false,
};
