// Entry point: fonts and styles, the progress subscription, then the start-up.
import "@fontsource/cinzel/500.css";
import "@fontsource/cinzel/700.css";
import "@fontsource/cinzel/900.css";
import "@fontsource/outfit/400.css";
import "@fontsource/outfit/500.css";
import "@fontsource/outfit/600.css";
import "@fontsource/outfit/700.css";
import "./styles/base.css";
import "./styles/layout.css";
import "./styles/controls.css";
import "./styles/dialogs.css";

import { initLauncher } from "./flow";
import { type DownloadProgress, handleDownloadProgress } from "./progress";
import { hasShell, listen } from "./shell";

async function start(): Promise<void> {
  if (hasShell()) {
    await listen<DownloadProgress>("download-progress", (event) => handleDownloadProgress(event.payload));
  } else {
    // In a plain browser there is no window of ours to minimise or close.
    for (const id of ["minimize", "close"]) (document.getElementById(id) as HTMLElement).hidden = true;
  }
  await initLauncher();
}

void start();
