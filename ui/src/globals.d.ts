/** The backend's address and publishable key, set at build time (vite.config.ts). */
declare const __BACKEND_CONFIG__: { url: string; key: string } | null;
