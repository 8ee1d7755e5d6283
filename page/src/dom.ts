// The small helpers every panel uses to reach its elements and to write markup.

// The page's elements are all in index.html, so an id always finds its element.
export function element<T extends HTMLElement = HTMLElement>(id: string): T {
  return document.getElementById(id) as T;
}

const kMarkupEntities: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

export function escapeHtml(text: unknown): string {
  return String(text ?? "").replace(/[&<>"']/g, (character) => kMarkupEntities[character]);
}

// WebKitGTK reports Shift+Tab (the toolkit's ISO_Left_Tab) as the key "Unidentified";
// its code still names Tab.
export function isTabKey(event: KeyboardEvent): boolean {
  return event.key === "Tab" || event.code === "Tab";
}
