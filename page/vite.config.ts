import { defineConfig } from "vite";

// The native build embeds every file of the output; it passes its own --outDir so
// that each build folder has its own copy of the page.
export default defineConfig({
  base: "/",
  build: {
    assetsDir: "assets",
    outDir: "dist",
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
});
