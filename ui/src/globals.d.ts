/** The backend's address and publishable key, set at build time (vite.config.ts). */
declare const __BACKEND_CONFIG__: { url: string; key: string } | null;

/** The operating system the build is made for (vite.config.ts). */
declare const __PLATFORM__: "linux" | "windows";
