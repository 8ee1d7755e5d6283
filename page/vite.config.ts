import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";
import { defineConfig, type Plugin } from "vite";
import { documentSiteValues, type SiteSettings } from "./src/site.ts";

// Written by CMake from the launcher's settings (cmake/settings.cmake): the version,
// the site of the launcher that embeds this build's index.html, and the other
// launchers that embed the same files with a document of their own.
interface PageSettings {
  launcherVersion: string;
  site: SiteSettings;
  otherDocuments: { path: string; site: SiteSettings }[];
}

// The page keeps no copy of these values, so it is built through CMake, which names
// the file; a build without one would show another launcher's addresses.
function readPageSettings(): PageSettings {
  const path = process.env.MORVANE_PAGE_SETTINGS;
  if (!path) {
    throw new Error(
      "MORVANE_PAGE_SETTINGS names no settings file; build the page through CMake, which writes <build>/page-settings.json",
    );
  }
  return JSON.parse(readFileSync(path, "utf8")) as PageSettings;
}

const kMarker = /\{\{(?:site\.)?(\w+)\}\}/g;

function escapeAttribute(text: string): string {
  return text.replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;");
}

function render(html: string, values: Record<string, string>): string {
  return html.replace(kMarker, (marker: string, key: string) => {
    const value = values[key];
    if (typeof value !== "string") throw new Error(`index.html names an unknown setting: ${marker}`);
    return escapeAttribute(value);
  });
}

// The brand, the link targets and the version are written into the document at build
// time, so the first paint already shows them. Only the site differs between the
// launchers, so one build renders the finished document once for each of them.
function pageSettings(settings: PageSettings): Plugin {
  const values = (site: SiteSettings) => ({ launcherVersion: settings.launcherVersion, ...documentSiteValues(site) });
  const otherDocuments: { path: string; html: string }[] = [];
  return {
    name: "morvane-page-settings",
    transformIndexHtml: {
      order: "post",
      handler: (html) => {
        otherDocuments.length = 0;
        for (const { path, site } of settings.otherDocuments) otherDocuments.push({ path, html: render(html, values(site)) });
        return render(html, values(settings.site));
      },
    },
    writeBundle() {
      for (const { path, html } of otherDocuments) {
        mkdirSync(dirname(path), { recursive: true });
        writeFileSync(path, html);
      }
    },
  };
}

const settings = readPageSettings();

// The native build embeds every file of the output; it passes its own --outDir so
// that each build folder has its own copy of the page.
export default defineConfig({
  base: "/",
  plugins: [pageSettings(settings)],
  define: { __LAUNCHER_VERSION__: JSON.stringify(settings.launcherVersion) },
  build: {
    assetsDir: "assets",
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    // The minifier rewrites colours (rgba(…, .45) becomes #RRGGBBAA); the theme's
    // custom properties are kept exactly as written.
    cssMinify: false,
  },
});
