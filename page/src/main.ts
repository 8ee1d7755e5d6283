import { hasShell, invoke, listen } from "./shell";

async function start(): Promise<void> {
  const versionText = document.getElementById("versionText");
  if (!hasShell()) return;
  await listen("download-progress", () => {});
  await invoke("write_log", { message: `[${new Date().toISOString()}] [INFO] Launcher page loaded` });
  const version = await invoke<string>("get_launcher_version");
  if (versionText) versionText.textContent = `Launcher v${version}`;
}

void start();
