import { isObject } from "./answers";
import { escapeHtml } from "./dom";
import { pageLog } from "./log";
import { isFirstActivation } from "./one-press";
import { errorText, hasShell, invoke } from "./shell";
import { pageWebsite } from "./site";
import "./styles/news.css";

// The fields as the feed should give them; the page reads every one as possibly
// anything else.
interface UpdateItem {
  title?: unknown;
  slug?: unknown;
  date?: unknown;
  excerpt?: unknown;
  featured_image?: unknown;
}

interface NewsDocument {
  success?: unknown;
  updates?: unknown;
}

const PREVIEW_ITEMS: UpdateItem[] = [
  {
    title: "Preview: storm season begins",
    slug: "preview-storm-season",
    date: "2025-03-01T12:00:00Z",
    excerpt: "Sample item shown while the page runs outside the launcher.",
  },
  { title: "Preview: patch notes", slug: "preview-patch-notes", date: "2025-02-14T12:00:00Z" },
];

export function resolveImageUrl(path: unknown): string {
  if (typeof path !== "string" || !path) return "";
  if (path.startsWith("http://") || path.startsWith("https://")) return path;
  const origin = pageWebsite().website;
  return path.startsWith("/") ? `${origin}${path}` : `${origin}/${path}`;
}

// A date that cannot be read shows no date rather than "Invalid Date".
export function formatUpdateDate(date: unknown): string {
  const time = new Date(typeof date === "string" ? date : "");
  if (Number.isNaN(time.getTime())) return "";
  return time.toLocaleDateString("en-US", { year: "numeric", month: "long", day: "numeric" });
}

function grid(): HTMLElement {
  return document.querySelector<HTMLElement>(".update-cards")!;
}

function showGridMessage(text: string, tone: "note" | "error" = "note"): void {
  const message = document.createElement("p");
  message.className = tone === "error" ? "updates-message updates-error" : "updates-message";
  // A failure is announced where it happens; the grid is no live region otherwise.
  if (tone === "error") message.setAttribute("role", "alert");
  message.textContent = text;
  grid().replaceChildren(message);
}

// Texts of the feed; a number is shown as written, anything else as nothing.
function text(value: unknown): string {
  if (typeof value === "string") return value;
  return typeof value === "number" && Number.isFinite(value) ? String(value) : "";
}

// The card's link is its title, named by the title and the date as a player scans the
// grid; the excerpt, which the card cuts to two lines but may be pages long, is its
// description. A press anywhere on the card opens it.
function cardMarkup(item: UpdateItem, index: number): string {
  const image = resolveImageUrl(item.featured_image);
  const imageBlock = image ? `<div class="update-image"><img src="${escapeHtml(image)}" alt=""></div>` : "";
  const [titleId, excerptId, dateId] = ["Title", "Excerpt", "Date"].map((part) => `update${part}${index}`);
  const excerptText = text(item.excerpt);
  const excerpt = excerptText ? `<p id="${excerptId}" class="update-excerpt">${escapeHtml(excerptText)}</p>` : "";
  const dateText = formatUpdateDate(item.date);
  const date = dateText ? `<p id="${dateId}" class="update-date">${escapeHtml(dateText)}</p>` : "";
  const labelledBy = dateText ? `${titleId} ${dateId}` : titleId;
  const describedBy = excerptText ? ` aria-describedby="${excerptId}"` : "";
  // The keyboard reaches the link too: Tab stops on it, Enter or Space opens it.
  const link = `<span id="${titleId}" class="update-link" role="link" tabindex="0" aria-labelledby="${labelledBy}"${describedBy}>${escapeHtml(text(item.title))}</span>`;
  return `<div class="update-card" data-slug="${escapeHtml(text(item.slug))}">${imageBlock}<div class="update-info"
    ><h4 aria-level="3">${link}</h4> ${excerpt} ${date}</div></div>`;
}

async function openAddress(url: string, what: string): Promise<void> {
  if (!hasShell()) {
    window.open(url, "_blank", "noopener,noreferrer");
    const line = what === "View All" ? "Opened View All URL in new tab" : "Opened URL in new tab";
    await pageLog(`${line}: ${url}`);
    return;
  }
  try {
    await invoke("open_url", { url });
    await pageLog(`Opened ${what} in browser: ${url}`);
  } catch (error) {
    await pageLog(`Failed to open ${what}: ${errorText(error)}`, "ERROR");
  }
}

async function openCard(card: HTMLElement): Promise<void> {
  // A double click, or Enter and a click together, opens the post once.
  if (!isFirstActivation(card)) return;
  const url = `${pageWebsite().updates}/${card.dataset.slug ?? ""}`;
  await pageLog(`Update card clicked: ${url}`);
  await openAddress(url, "update");
}

function renderCards(updates: UpdateItem[]): void {
  grid().innerHTML = updates.map((item, index) => cardMarkup(item, index)).join("");
  // A refused or missing image leaves the block's gradient, without a broken-image glyph.
  grid()
    .querySelectorAll<HTMLImageElement>(".update-image img")
    .forEach((image) => image.addEventListener("error", () => (image.hidden = true)));
  grid()
    .querySelectorAll<HTMLElement>(".update-card")
    .forEach((card) => {
      card.addEventListener("click", () => void openCard(card));
      card.addEventListener("keydown", (event) => {
        if (event.key !== "Enter" && event.key !== " ") return;
        event.preventDefault();
        if (!event.repeat) void openCard(card);
      });
    });
}

// Commands fail with a plain text; fetch and parsing fail with Error objects.
function describe(error: unknown): { text: string; stack: string; type: string } {
  if (error instanceof Error) {
    return { text: error.message, stack: error.stack ?? "(none)", type: error.name };
  }
  return { text: String(error), stack: "(none: the failure is a plain error text)", type: typeof error };
}

async function requestNews(): Promise<unknown> {
  if (hasShell()) {
    await pageLog("Asking the native side for the updates (fetch_updates)...");
    const result = await invoke<unknown>("fetch_updates");
    await pageLog(`fetch_updates returned: ${String(JSON.stringify(result)).slice(0, 500)}`);
    return result;
  }
  await pageLog("Preview mode: requesting the updates directly...");
  let result: unknown;
  try {
    const response = await fetch(pageWebsite().newsEndpoint);
    if (!response.ok) throw new Error(`HTTP ${response.status}`);
    result = await response.json();
  } catch {
    result = { success: true, updates: PREVIEW_ITEMS };
  }
  await pageLog(`Preview request returned: ${String(JSON.stringify(result)).slice(0, 500)}`);
  return result;
}

async function showFailure(error: unknown): Promise<void> {
  const { text, stack, type } = describe(error);
  await pageLog(`ERROR in fetch: ${text}`, "ERROR");
  await pageLog(`Error stack: ${stack}`, "ERROR");
  await pageLog(`Error type: ${type}`, "ERROR");
  console.error("Failed to fetch updates:", error);
  await pageLog("Displaying error message in UI", "ERROR");
  showGridMessage("Failed to load updates", "error");
}

// An item that is not an object cannot make a card; the others still do.
async function usableItems(updates: unknown[]): Promise<UpdateItem[]> {
  const items: UpdateItem[] = [];
  for (const [index, item] of updates.entries()) {
    if (isObject(item)) items.push(item);
    else await pageLog(`Skipped news item ${index}: not an object (${String(JSON.stringify(item)).slice(0, 100)})`, "ERROR");
  }
  return items;
}

async function showNews(data: NewsDocument): Promise<void> {
  const updates = Array.isArray(data.updates) ? data.updates : [];
  await pageLog(`Successfully got data. Updates count: ${updates.length}`);
  const items = data.success === true ? await usableItems(updates) : [];
  if (items.length > 0) {
    await pageLog(`Rendering ${items.length} update cards`);
    renderCards(items);
    await pageLog("Update cards rendered successfully");
  } else {
    await pageLog("No updates available or invalid data structure");
    showGridMessage("No updates available");
  }
}

export async function fetchRecentUpdates(): Promise<void> {
  await pageLog("Starting fetchRecentUpdates()");
  await pageLog(`Fetching from: ${pageWebsite().newsEndpoint}`);
  try {
    const result = await requestNews();
    if (!isObject(result)) {
      throw new TypeError(`Unexpected answer: ${String(JSON.stringify(result)).slice(0, 200)}`);
    }
    await showNews(result as NewsDocument);
  } catch (error) {
    await showFailure(error);
  }
  await pageLog("Setting up View All button");
  attachViewAllButton();
  await pageLog("fetchRecentUpdates() completed");
}

let viewAllAttached = false;

// Attached once however often it is asked for, so one press opens one page.
function attachViewAllButton(): void {
  const button = document.querySelector<HTMLElement>(".view-all-btn");
  if (!button || viewAllAttached) return;
  viewAllAttached = true;
  button.addEventListener("click", async (event) => {
    event.preventDefault();
    if (!isFirstActivation(button)) return;
    const { updates } = pageWebsite();
    await pageLog(`View All button clicked: ${updates}`);
    await openAddress(updates, "View All");
  });
}

export function setupNewsListeners(): void {
  attachViewAllButton();
}
