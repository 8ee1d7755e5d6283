// The status line under Play: what the launcher is doing, or what went wrong.
import { element } from "./dom";

// A failure reads differently from progress and is announced at once, so that it is
// never taken for one more step on the way to "Ready to play!".
export type StatusTone = "progress" | "error";

export function setStatus(text: string, tone: StatusTone = "progress"): void {
  const status = element("status");
  status.classList.toggle("status-error", tone === "error");
  status.setAttribute("aria-live", tone === "error" ? "assertive" : "polite");
  status.textContent = text;
}
