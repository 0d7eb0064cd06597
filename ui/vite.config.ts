/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// The built interface is compiled into the desktop program and served from the
// application's own origin, so everything is addressed from "/". Names under
// /assets/ keep Vite's content hashes; public/ files (logo.png) keep theirs.
export default defineConfig({
  plugins: [react()],
  base: "/",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    target: "es2022",
    // The embedded web engine supports modulepreload natively.
    modulePreload: { polyfill: false },
    // Never inline fonts or images as data: URLs; the core serves them as files.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    reportCompressedSize: false,
  },
  preview: { host: "127.0.0.1", strictPort: true },
  server: { host: "127.0.0.1" },
  test: {
    environment: "jsdom",
    setupFiles: ["./src/test-setup.ts"],
    restoreMocks: true,
    unstubGlobals: true,
  },
});
