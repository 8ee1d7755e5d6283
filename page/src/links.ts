import { pageLog } from "./log";
import { isFirstActivation } from "./one-press";
import { errorText, hasShell, invoke } from "./shell";

// Every address leaves through the native side, which checks it against its allowlist;
// the page itself never navigates away.
async function openExternalUrl(link: HTMLElement): Promise<void> {
  const url = link.dataset.url || link.getAttribute("href") || "";
  if (!url) return;
  if (!hasShell()) {
    window.open(url, "_blank", "noopener,noreferrer");
    return;
  }
  try {
    await invoke("open_url", { url });
  } catch (error) {
    await pageLog(`Failed to open URL: ${errorText(error)}`, "ERROR");
  }
}

export function setupSiteLinks(): void {
  // Delegated, so links added after start-up open the same way.
  document.addEventListener("click", (event) => {
    const link = (event.target as Element | null)?.closest?.<HTMLElement>(".site-link");
    if (!link) return;
    event.preventDefault();
    // A double click is one request to open the address.
    if (isFirstActivation(link)) void openExternalUrl(link);
  });
}
