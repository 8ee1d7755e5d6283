// The progress area: download-progress events turned into the bar width and the
// details line, and the area shown and hidden around each download.
import { element } from "./dom";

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
  const fill = element("progressFill");
  fill.style.width = `${percent}%`;
  (fill.parentElement as HTMLElement).setAttribute("aria-valuenow", String(percent));
}

// An event never shows or hides the area: the update check does that around each
// download.
export function handleDownloadProgress(payload: unknown): void {
  const progress: DownloadProgress = typeof payload === "object" && payload !== null ? payload : {};
  const percent = progressPercent(progress);
  showProgressValue(percent);
  if (percent > 0) element("progressFill").classList.add("has-progress");
  element("progressDetails").textContent = progressDetails(progress);
}

function resetProgress(): void {
  showProgressValue(0);
  element("progressFill").classList.remove("has-progress");
  element("progressDetails").textContent = "";
}

export function showProgress(): void {
  resetProgress();
  element("progressContainer").hidden = false;
}

export function hideProgress(): void {
  element("progressContainer").hidden = true;
  resetProgress();
}
