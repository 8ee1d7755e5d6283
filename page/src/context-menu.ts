import "./styles/context-menu.css";

const EDGE_MARGIN = 8;
const FALLBACK_WIDTH = 220;
const FALLBACK_HEIGHT = 44;

// Right clicks on these keep the webview's own menu (copy, paste, ...).
const NATIVE_MENU_TARGETS = "input, textarea, select, a, button, .modal, #contextMenu";

function menu(): HTMLElement {
  return document.getElementById("contextMenu")!;
}

export function hideContextMenu(): void {
  menu().hidden = true;
}

function clamp(value: number, size: number, limit: number): number {
  return Math.max(EDGE_MARGIN, Math.min(value, limit - size - EDGE_MARGIN));
}

function showContextMenu(x: number, y: number): void {
  const element = menu();
  element.hidden = false;
  const width = element.offsetWidth || FALLBACK_WIDTH;
  const height = element.offsetHeight || FALLBACK_HEIGHT;
  element.style.left = `${clamp(x, width, window.innerWidth)}px`;
  element.style.top = `${clamp(y, height, window.innerHeight)}px`;
}

// refresh runs the manual update check; the flow hands it in.
export function setupContextMenu(refresh: () => void): void {
  document.addEventListener("contextmenu", (event) => {
    const target = event.target as Element | null;
    if (!target?.closest || target.closest(NATIVE_MENU_TARGETS)) {
      hideContextMenu();
      return;
    }
    event.preventDefault();
    showContextMenu(event.clientX, event.clientY);
  });
  document.addEventListener("click", hideContextMenu);
  document.addEventListener("keydown", (event) => {
    if (event.key === "Escape") hideContextMenu();
  });
  window.addEventListener("blur", hideContextMenu);
  window.addEventListener("resize", hideContextMenu);
  document.getElementById("contextRefresh")!.addEventListener("click", () => {
    hideContextMenu();
    refresh();
  });
}
