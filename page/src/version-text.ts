// The versions line: the launcher's version, and the client's once a check knows it.
import { element } from "./dom";
import { state } from "./state";

export function updateVersionText(): void {
  const launcher = `Launcher v${state.launcherVersion}`;
  element("versionText").textContent = state.clientVersion
    ? `${launcher} · Client ${state.clientVersion}`
    : launcher;
}
