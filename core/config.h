// Values fixed when the program is built.
#pragma once

#include <string_view>

namespace tallowin::config {

inline constexpr std::string_view kProductName = "Tallowin";
inline constexpr std::string_view kVersion = "0.6.0";
inline constexpr std::string_view kIdentifier = "com.brackwen.tallowin";

inline constexpr std::string_view kMainWindowLabel = "main";
inline constexpr std::string_view kMainWindowTitle = "Tallowin";
inline constexpr int kWindowWidth = 1120;
inline constexpr int kWindowHeight = 760;
inline constexpr int kWindowMinWidth = 880;
inline constexpr int kWindowMinHeight = 640;

// The page's own origin: assets on one scheme, command calls on another.
inline constexpr std::string_view kAssetScheme = "tallowin";
inline constexpr std::string_view kAssetHost = "app";
inline constexpr std::string_view kAppOrigin = "tallowin://app";
inline constexpr std::string_view kStartPage = "tallowin://app/index.html";
inline constexpr std::string_view kCommandScheme = "tallowin-ipc";

}  // namespace tallowin::config
