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

import { prepareStillBackdrop } from "./backdrop";
import { initLauncher } from "./flow";
import { allowOneActionPerPress } from "./one-press";
import { previewInvoke } from "./preview";
import { handleDownloadProgress } from "./progress";
import { restMotionWhileAway } from "./rest";
import { answerCommandsWithoutShell, errorText, hasShell, listen } from "./shell";
import { setupWindowControls } from "./window-controls";

async function start(): Promise<void> {
  allowOneActionPerPress();
  setupWindowControls();
  prepareStillBackdrop();
  restMotionWhileAway();
  if (hasShell()) {
    await listen<unknown>("download-progress", (event) => handleDownloadProgress(event.payload)).catch((error) =>
      console.error("Failed to listen for download progress:", errorText(error)),
    );
  } else {
    // In a plain browser the few commands that only keep state are served from local
    // storage, and there is no window of ours to minimise or close.
    answerCommandsWithoutShell(previewInvoke);
    for (const id of ["minimize", "close"]) (document.getElementById(id) as HTMLElement).hidden = true;
  }
  await initLauncher();
}

void start();
