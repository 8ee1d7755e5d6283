// Turns download-progress events into the bar width and the details line.

export interface DownloadProgress {
  percentage?: number | null;
  speed?: number | null;
  eta?: number | null;
  label?: string | null;
}

function finiteNumber(value: unknown): number {
  return typeof value === "number" && Number.isFinite(value) ? value : 0;
}

export function progressPercent(payload: DownloadProgress): number {
  return Math.min(100, Math.max(0, finiteNumber(payload.percentage)));
}

// JavaScript's own number-to-text is the shortest form that reads back the same,
// which writes 12 as "12" and 12.5 as "12.5".
export function progressDetails(payload: DownloadProgress): string {
  const percent = progressPercent(payload);
  const speed = finiteNumber(payload.speed);
  const label = payload.label ? String(payload.label) : "Downloading...";
  if (percent > 0) return `${label} — ${percent}% · ${speed} KB/s · ETA ${finiteNumber(payload.eta)}s`;
  if (speed > 0) return `${label} — ${speed} KB/s`;
  return label;
}

// An event never shows or hides the area: the flow does that around each download.
export function handleDownloadProgress(payload: DownloadProgress | null | undefined): void {
  const progress = payload ?? {};
  const percent = progressPercent(progress);
  const fill = document.getElementById("progressFill") as HTMLElement;
  fill.style.width = `${percent}%`;
  if (percent > 0) fill.classList.add("has-progress");
  (document.getElementById("progressDetails") as HTMLElement).textContent = progressDetails(progress);
}
