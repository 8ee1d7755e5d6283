import "./styles/context-menu.css";
import { isTabKey } from "./dom";

const EDGE_MARGIN = 8;
const FALLBACK_WIDTH = 220;
const FALLBACK_HEIGHT = 44;

// Right clicks on these keep the webview's own menu (copy, paste, ...).
const NATIVE_MENU_TARGETS = "input, textarea, select, a, button, .modal, #contextMenu";

// Where the keyboard was when the menu opened; it goes back there when the menu closes.
let opener: HTMLElement | null = null;
// The keyboard opened the menu itself; the engine's own contextmenu event for the same
// key, where it sends one, must not move it to the pointer.
let openedByKey = false;

function menu(): HTMLElement {
  return document.getElementById("contextMenu")!;
}

function item(): HTMLElement {
  return document.getElementById("contextRefresh")!;
}

export function hideContextMenu(): void {
  const element = menu();
  const hadFocus = element.contains(document.activeElement);
  element.hidden = true;
  if (hadFocus && opener?.isConnected) opener.focus();
  opener = null;
}

function clamp(value: number, size: number, limit: number): number {
  return Math.max(EDGE_MARGIN, Math.min(value, limit - size - EDGE_MARGIN));
}

function showContextMenu(x: number, y: number): void {
  const element = menu();
  const focused = document.activeElement;
  opener = focused instanceof HTMLElement && focused !== document.body ? focused : null;
  element.hidden = false;
  const width = element.offsetWidth || FALLBACK_WIDTH;
  const height = element.offsetHeight || FALLBACK_HEIGHT;
  element.style.left = `${clamp(x, width, window.innerWidth)}px`;
  element.style.top = `${clamp(y, height, window.innerHeight)}px`;
  item().focus({ preventScroll: true });
}

function isMenuKey(event: KeyboardEvent): boolean {
  return event.key === "ContextMenu" || (event.key === "F10" && event.shiftKey);
}

// From the keyboard the menu opens below the focused element, or in the middle of the
// window when nothing has the focus; on controls the webview keeps its own menu.
function openFromKeyboard(event: KeyboardEvent): void {
  const focused = document.activeElement instanceof HTMLElement ? document.activeElement : document.body;
  if (focused !== document.body && focused.closest(NATIVE_MENU_TARGETS)) return;
  event.preventDefault();
  openedByKey = true;
  if (focused === document.body) {
    showContextMenu(window.innerWidth / 2, window.innerHeight / 2);
    return;
  }
  const place = focused.getBoundingClientRect();
  showContextMenu(place.left, place.bottom);
}

function onKeyDown(event: KeyboardEvent): void {
  if (isMenuKey(event)) openFromKeyboard(event);
  else if (event.key === "Escape") hideContextMenu();
  else if (isTabKey(event) && !menu().hidden) hideContextMenu();
}

// refresh runs the manual update check; main.ts hands it in.
export function setupContextMenu(refresh: () => void): void {
  document.addEventListener("contextmenu", (event) => {
    if (openedByKey) {
      openedByKey = false;
      event.preventDefault();
      return;
    }
    const target = event.target as Element | null;
    if (!target?.closest || target.closest(NATIVE_MENU_TARGETS)) {
      hideContextMenu();
      return;
    }
    event.preventDefault();
    showContextMenu(event.clientX, event.clientY);
  });
  document.addEventListener("click", (event) => {
    if (event.target !== item()) hideContextMenu();
  });
  document.addEventListener("keydown", onKeyDown);
  document.addEventListener("keyup", (event) => {
    if (isMenuKey(event)) queueMicrotask(() => (openedByKey = false));
  });
  window.addEventListener("blur", hideContextMenu);
  window.addEventListener("resize", hideContextMenu);
  item().addEventListener("click", () => {
    hideContextMenu();
    refresh();
  });
}
