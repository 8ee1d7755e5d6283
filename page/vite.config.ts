import { defineConfig, type Plugin } from "vite";
import { SITE } from "./src/site.ts";

const kSiteMarker = /\{\{site\.(\w+)\}\}/g;

function siteValue(key: string): string {
  if (key === "brand") return SITE.hostName.toUpperCase();
  const value = (SITE as Record<string, string>)[key];
  if (typeof value !== "string") throw new Error(`index.html names an unknown site setting: ${key}`);
  return value;
}

// The brand and the link targets are page settings kept in src/site.ts; writing them
// into the document at build time means the first paint already shows them.
function siteSettings(): Plugin {
  return {
    name: "morvane-site-settings",
    transformIndexHtml: {
      order: "pre",
      handler: (html) =>
        html.replace(kSiteMarker, (_, key: string) =>
          siteValue(key).replace(/&/g, "&amp;").replace(/"/g, "&quot;").replace(/</g, "&lt;"),
        ),
    },
  };
}

// The native build embeds every file of the output; it passes its own --outDir so
// that each build folder has its own copy of the page.
export default defineConfig({
  base: "/",
  plugins: [siteSettings()],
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
