export { backend, healthUrl, renewRealtime, reportOnce, requireBackend, topics, whenAuthSettled } from "./client";
export { backendConfig, type BackendConfig } from "./config";
export { backendMessage, errorText, isMissingSchema, isNetworkFailure, type SchemaArea } from "./errors";
export { ownAvatarUrl } from "./avatars";
export { onSessionRefused } from "./refusals";
