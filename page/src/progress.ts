// The progress area: download-progress events turned into the bar width, the details
// line, the line of bytes and trouble, and the steps a screen reader hears; the area
// shown and hidden around each download, with its Cancel control.
import { element } from "./dom";

export interface DownloadProgress {
  percentage?: unknown;
  speed?: unknown;
  eta?: unknown;
  label?: unknown;
  received?: unknown;
  total?: unknown;
  state?: unknown;
  attempt?: unknown;
  attempts?: unknown;
}

const kDefaultBarName = "Download progress";
// A screen reader hears the download at these steps, not at every event.
const kAnnouncedStep = 25;

// A missing figure counts as 0; one that is there but cannot be a rate or a time
// (negative, not finite, not a number) is left out of the line rather than shown.
function figure(value: unknown): number | null {
  if (value === undefined || value === null) return 0;
  return typeof value === "number" && Number.isFinite(value) && value >= 0 ? value : null;
}

function count(value: unknown): number | null {
  return typeof value === "number" && Number.isInteger(value) && value >= 0 ? value : null;
}

function oneDecimal(value: number): number {
  return Math.round(value * 10) / 10;
}

function labelOf(payload: DownloadProgress): string {
  return typeof payload.label === "string" && payload.label !== "" ? payload.label : "Downloading...";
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
  const label = labelOf(payload);
  if (percent > 0) {
    const parts = [`${label} — ${percent}%`];
    if (speed !== null) parts.push(`${speed} KB/s`);
    if (eta !== null) parts.push(`ETA ${eta}s`);
    return parts.join(" · ");
  }
  if (speed !== null && speed > 0) return `${label} — ${speed} KB/s`;
  return label;
}

// Megabytes of 1024 × 1024 bytes, as the speed counts kilobytes of 1024.
function megabytes(bytes: number): string {
  return `${oneDecimal(bytes / (1024 * 1024)).toFixed(1)} MB`;
}

export function progressBytes(payload: DownloadProgress): string {
  const received = count(payload.received);
  const total = count(payload.total);
  if (received === null) return "";
  if (total === null || total === 0) return megabytes(received);
  return `${megabytes(received)} of ${megabytes(total)}`;
}

// What holds the download up, when anything does.
export function progressTrouble(payload: DownloadProgress): string {
  if (payload.state === "waiting") return "Waiting for the website…";
  if (payload.state !== "retrying") return "";
  const attempt = count(payload.attempt);
  const attempts = count(payload.attempts);
  if (attempt === null || attempts === null) return "Connection lost — resuming…";
  return `Connection lost — resuming (${attempt} of ${attempts})…`;
}

export function showProgressValue(percent: number): void {
  const fill = element("progressFill");
  fill.style.width = `${percent}%`;
  element("progressBar").setAttribute("aria-valuenow", String(percent));
}

// The last step told, so that each is told once: a quarter reached, a trouble begun.
let announced = { step: -1, trouble: "" };

function announce(payload: DownloadProgress, percent: number): void {
  const trouble = progressTrouble(payload);
  const step = Math.floor(percent / kAnnouncedStep) * kAnnouncedStep;
  let text = "";
  if (trouble !== "" && trouble !== announced.trouble) text = `${labelOf(payload)} ${trouble}`;
  else if (trouble === "" && step > announced.step && percent > 0) text = `${labelOf(payload)} ${Math.floor(percent)}%`;
  announced = { step: Math.max(announced.step, trouble === "" ? step : announced.step), trouble };
  if (text !== "") element("progressAnnouncer").textContent = text;
}

// An event never shows or hides the area: the update check does that around each
// download.
export function handleDownloadProgress(payload: unknown): void {
  const progress: DownloadProgress = typeof payload === "object" && payload !== null ? payload : {};
  const percent = progressPercent(progress);
  showProgressValue(percent);
  if (percent > 0) element("progressFill").classList.add("has-progress");
  element("progressDetails").textContent = progressDetails(progress);
  const trouble = progressTrouble(progress);
  const bytes = progressBytes(progress);
  const note = element("progressNote");
  note.textContent = [bytes, trouble].filter((part) => part !== "").join(" · ");
  note.classList.toggle("progress-trouble", trouble !== "");
  element("progressBar").setAttribute("aria-label", labelOf(progress));
  announce(progress, percent);
}

function resetProgress(): void {
  showProgressValue(0);
  element("progressFill").classList.remove("has-progress");
  element("progressDetails").textContent = "";
  element("progressNote").textContent = "";
  element("progressNote").classList.remove("progress-trouble");
  element("progressAnnouncer").textContent = "";
  element("progressBar").setAttribute("aria-label", kDefaultBarName);
  element<HTMLButtonElement>("cancelDownloadButton").disabled = false;
  announced = { step: -1, trouble: "" };
}

export function showProgress(): void {
  resetProgress();
  element("progressContainer").hidden = false;
}

export function hideProgress(): void {
  element("progressContainer").hidden = true;
  resetProgress();
}

// Cancel stops the download that runs; its command then fails with the cancel's text.
export function setupCancelButton(cancel: () => Promise<void>): void {
  const button = element<HTMLButtonElement>("cancelDownloadButton");
  button.addEventListener("click", () => {
    button.disabled = true;
    void cancel();
  });
}
