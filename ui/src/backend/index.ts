export { backend, healthUrl, openChannel, reportOnce, requireBackend, whenAuthSettled, type ChannelOptions } from "./client";
export { backendConfig, type BackendConfig } from "./config";
export { backendMessage, errorText, isMissingSchema, isNetworkFailure, type SchemaArea } from "./errors";
export { ownAvatarUrl } from "./avatars";
