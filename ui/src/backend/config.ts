// Build-time backend configuration. The key is the publishable one: it only
// identifies the project; row security decides what each user may do.
export interface BackendConfig {
  url: string;
  key: string;
}

export function backendConfig(): BackendConfig | null {
  const config = typeof __BACKEND_CONFIG__ === "undefined" ? null : __BACKEND_CONFIG__;
  if (!config || !config.url || !config.key) return null;
  return config;
}
