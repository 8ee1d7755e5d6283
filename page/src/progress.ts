// Turns download-progress events into the bar width and the details line.

export interface DownloadProgress {
  percentage?: unknown;
  speed?: unknown;
  eta?: unknown;
  label?: unknown;
}

// A missing figure counts as 0; one that is there but cannot be a rate or a time
// (negative, not finite, not a number) is left out of the line rather than shown.
function figure(value: unknown): number | null {
  if (value === undefined || value === null) return 0;
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;
}

function oneDecimal(value: number): number {
  return Math.round(value * 10) / 10;
}

export function progressPercent(payload: DownloadProgress): number {
  const value = typeof payload.percentage === "number" && Number.isFinite(payload.percentage) ? payload.percentage : 0;
  return oneDecimal(Math.min(100, Math.max(0, value)));
}

// JavaScript's own number-to-text is the shortest form that reads back the same,
// which writes 12 as "12" and 12.5 as "12.5".
export function progressDetails(payload: DownloadProgress): string {
  const percent = progressPercent(payload);
  const speed = figure(payload.speed);
  const eta = figure(payload.eta);
  const label = typeof payload.label === "string" && payload.label !== "" ? payload.label : "Downloading...";
  if (percent > 0) {
    const parts = [`${label} — ${percent}%`];
    if (speed !== null) parts.push(`${speed} KB/s`);
    if (eta !== null) parts.push(`ETA ${eta}s`);
    return parts.join(" · ");
  }
  if (speed !== null && speed > 0) return `${label} — ${speed} KB/s`;
  return label;
}

export function showProgressValue(percent: number): void {
  const fill = document.getElementById("progressFill") as HTMLElement;
  fill.style.width = `${percent}%`;
  (fill.parentElement as HTMLElement).setAttribute("aria-valuenow", String(percent));
}

// An event never shows or hides the area: the flow does that around each download.
export function handleDownloadProgress(payload: unknown): void {
  const progress: DownloadProgress = typeof payload === "object" && payload !== null ? payload : {};
  const percent = progressPercent(progress);
  showProgressValue(percent);
  if (percent > 0) (document.getElementById("progressFill") as HTMLElement).classList.add("has-progress");
  (document.getElementById("progressDetails") as HTMLElement).textContent = progressDetails(progress);
}
