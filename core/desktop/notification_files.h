// The files behind desktop notifications, in the local data folder's
// "notification" subfolder: the compiled-in "logo.png" and "banner.png", and
// "people", a cache of person pictures named by the SipHash-1-3 of their
// bytes. Called on the main thread; every failure only leaves an image out.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/platform/notifier.h"

namespace tallowin {

inline constexpr std::size_t kPictureLimit = 2 * 1024 * 1024;
inline constexpr std::chrono::seconds kPictureLifetime{24 * 60 * 60};

// $XDG_DATA_HOME (or ~/.local/share) / com.brackwen.tallowin / notification,
// or nothing when neither variable is set.
std::optional<std::filesystem::path> notification_folder();

struct NotificationImages {
  std::optional<std::filesystem::path> logo;
  std::optional<std::filesystem::path> banner;
};

// Creates `folder` with its parents and writes each compiled-in image unless
// a file of exactly its size is already there.
NotificationImages ensure_notification_images(const std::filesystem::path& folder);

// 16 lower-case hexadecimal digits of the SipHash-1-3 (keys 0) of the byte
// count as 8 little-endian bytes followed by the bytes, then ".png".
std::string picture_file_name(std::span<const std::uint8_t> png);

// Stores a picture given as standard Base64 in `folder`/people. A new file
// makes every file there last modified more than a day before `now` go.
// Returns the picture's path, or nothing when the text does not decode, the
// picture is larger than kPictureLimit, or it cannot be written.
std::optional<std::filesystem::path> store_person_picture(const std::filesystem::path& folder, std::string_view base64,
                                                          std::filesystem::file_time_type now);

struct NotifyRequest {
  std::string title;
  std::string body;
  std::optional<std::string> target;
  std::optional<std::string> picture;
  std::optional<std::string> group;
};

// Everything the notification shows, with its files prepared in `folder`
// (or no images when there is no folder).
NotificationContent prepare_notification(const NotifyRequest& request,
                                         const std::optional<std::filesystem::path>& folder,
                                         std::filesystem::file_time_type now);

// Targets that make a reminder: it stays on screen and offers "Open".
bool is_reminder_target(const std::optional<std::string>& target);

}  // namespace tallowin
