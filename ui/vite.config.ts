/// <reference types="vitest/config" />
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { defineConfig, type Plugin } from "vite";
import react from "@vitejs/plugin-react";

interface BackendConfig {
  url: string;
  key: string;
}

/**
 * The backend's base address and publishable key, fixed at build time.
 * TALLOWIN_BACKEND_URL / TALLOWIN_BACKEND_KEY win; a development build falls
 * back to the local stand-in's client.json; otherwise the interface is built
 * without a backend and says so.
 */
function backendConfig(mode: string): BackendConfig | null {
  const url = process.env.TALLOWIN_BACKEND_URL?.trim();
  const key = process.env.TALLOWIN_BACKEND_KEY?.trim();
  if (url && key) return { url, key };
  if (mode !== "development") return null;
  try {
    const file = fileURLToPath(new URL("../.local/backend/client.json", import.meta.url));
    const parsed = JSON.parse(readFileSync(file, "utf8")) as { url?: unknown; anonKey?: unknown };
    if (typeof parsed.url === "string" && typeof parsed.anonKey === "string") {
      return { url: parsed.url, key: parsed.anonKey };
    }
  } catch {
    // No stand-in has run here yet.
  }
  return null;
}

/**
 * Writes backend.json beside index.html: the backend the build talks to. The
 * desktop program reads it to allow connections to that backend alone.
 */
function backendFile(config: BackendConfig | null): Plugin {
  return {
    name: "tallowin-backend-file",
    apply: "build",
    generateBundle() {
      this.emitFile({ type: "asset", fileName: "backend.json", source: JSON.stringify({ url: config?.url ?? null }) });
    },
  };
}

// The built interface is compiled into the desktop program and served from the
// application's own origin, so everything is addressed from "/". Names under
// /assets/ keep Vite's content hashes; public/ files (logo.png) keep theirs.
export default defineConfig(({ mode }) => {
  const backend = mode === "test" ? null : backendConfig(mode);
  return {
    plugins: [react(), backendFile(backend)],
    define: {
      __BACKEND_CONFIG__: JSON.stringify(backend),
      // Which table of platform texts the screens use (src/platform/texts.ts).
      __PLATFORM__: JSON.stringify(process.env.TALLOWIN_PLATFORM?.trim() || (process.platform === "win32" ? "windows" : "linux")),
    },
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
      include: ["src/**/*.test.{ts,tsx}"],
    },
  };
});
