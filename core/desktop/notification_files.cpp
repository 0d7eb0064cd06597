/*
 * Prepares the text and image files a notification needs. prepare_notification fills in the text
 * first, then adds paths for the compiled-in images and for the person's picture, which is
 * decoded, named by a hash of its bytes and kept in a cache folder. File errors are taken as error
 * codes and end as a missing path, so the text is still shown. The cache is cleared of old files
 * only when a new picture has been written.
 */
#include "core/desktop/notification_files.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <vector>

#include "core/base64.h"
#include "core/desktop/notification_art.h"
#include "core/desktop/siphash.h"
#include "core/platform/app_folders.h"

namespace tallowin {
namespace fs = std::filesystem;

namespace {

bool write_file(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // Closing flushes what is still buffered, so an error such as a full disk may show only now;
  // testing the stream earlier could miss it.
  out.close();
  return static_cast<bool>(out);
}

std::optional<fs::path> ensure_image(const fs::path& path, std::span<const std::uint8_t> bytes) {
  std::error_code ec;
  // Only the size is compared, not the content. A missing file sets ec and is written; a file of
  // another size, such as one cut short, is written again.
  if (fs::file_size(path, ec) == bytes.size() && !ec) return path;
  if (write_file(path, bytes)) return path;
  return std::nullopt;
}

// The picture's bytes, or nothing when the text is not Base64 or the
// picture is larger than `limit`.
std::optional<std::vector<std::uint8_t>> decode_picture(std::string_view text, std::size_t limit) {
  // Four characters carry three bytes; longer text cannot fit the limit.
  // No bytes is no picture.
  if (text.empty() || text.size() > (limit + 2) / 3 * 4) return std::nullopt;
  auto bytes = decode_base64_strict(text);
  // The length test above is only a rough one. With a limit of 2097152 it lets through 2796204
  // characters, which can decode to 2097153 bytes, one too many.
  if (!bytes || bytes->size() > limit) return std::nullopt;
  return bytes;
}

void remove_old_files(const fs::path& folder, fs::file_time_type now) {
  std::error_code ec;
  // increment(ec) reports an error where ++ would throw; an error ends the loop and leaves the
  // remaining files for another time.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code item_ec;
    const auto modified = it->last_write_time(item_ec);
    // A file whose time cannot be read is kept, since `modified` means nothing then. A failed
    // removal is passed over.
    if (!item_ec && now - modified > kPictureLifetime) fs::remove(it->path(), item_ec);
  }
}

}  // namespace

std::optional<fs::path> notification_folder() {
  auto folders = app_folders();
  if (!folders) return std::nullopt;
  return folders->data() / "notification";
}

NotificationImages ensure_notification_images(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return {};
  NotificationImages images{.logo = ensure_image(folder / "logo.png", notification_logo_png()),
                            .banner = ensure_image(folder / "banner.png", notification_banner_png())};
  // Both images or neither.
  if (!images.logo || !images.banner) return {};
  return images;
}

std::string picture_file_name(std::span<const std::uint8_t> png) {
  std::vector<std::uint8_t> message(8 + png.size());
  std::uint64_t length = png.size();
  // Lowest byte first: a size of 300 is 0x12c and gives 2c 01 and six zero bytes.
  for (int i = 0; i < 8; ++i) message[i] = static_cast<std::uint8_t>(length >> (8 * i));
  std::copy(png.begin(), png.end(), message.begin() + 8);
  // Room for 16 digits and the ending zero. The padding in the format keeps leading zeros, so
  // every name has the same length.
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(siphash13({}, message)));
  return std::string(hex) + ".png";
}

std::optional<fs::path> store_person_picture(const fs::path& folder, std::string_view base64, fs::file_time_type now) {
  const auto png = decode_picture(base64, kPictureLimit);
  if (!png) return std::nullopt;
  const fs::path people = folder / "people";
  const fs::path path = people / picture_file_name(*png);
  std::error_code ec;
  // The name comes from the content, so an existing file is taken as this picture and not written
  // again. Its time is not renewed either: age counts from the writing, not from the last use.
  if (fs::exists(path, ec)) return path;
  fs::create_directories(people, ec);
  if (ec || !write_file(path, *png)) {
    // A file left half written would be found by the exists test on the next call and returned as
    // the whole picture.
    fs::remove(path, ec);
    return std::nullopt;
  }
  remove_old_files(people, now);
  return path;
}

// "desk:7" is a reminder target; "room:7" and no target are not.
bool is_reminder_target(const std::optional<std::string>& target) { return target && target->starts_with("desk:"); }

NotificationContent prepare_notification(const NotifyRequest& request, const std::optional<fs::path>& folder,
                                         fs::file_time_type now) {
  NotificationContent content{.title = request.title,
                              .body = request.body,
                              .reminder = is_reminder_target(request.target),
                              .group = request.group};
  if (!folder) return content;
  const NotificationImages images = ensure_notification_images(*folder);
  content.logo = images.logo;
  content.banner = images.banner;
  if (request.picture) content.picture = store_person_picture(*folder, *request.picture, now);
  return content;
}

}  // namespace tallowin
