// The launcher's version as the build states it, so a release changes it in one place.
// ctest hands it over with the build's other facts (a build may be configured with
// another version); run by hand, the tests read the project's own default.
import { readFileSync } from "node:fs";

function projectVersion() {
  const project = readFileSync(new URL("../../../CMakeLists.txt", import.meta.url), "utf8");
  const version = /^set\(MORVANE_VERSION (\S+)/m.exec(project);
  if (!version) throw new Error("CMakeLists.txt states no MORVANE_VERSION");
  return version[1];
}

export const kLauncherVersion = process.env.MORVANE_LAUNCHER_VERSION || projectVersion();
