/*
 * Turns an unread count and the page's icon argument into a tooltip and, when the icon is valid,
 * its pixels; the tooltip is filled in whatever becomes of the icon.
 */
#include "core/desktop/badge.h"

#include "core/config.h"

namespace tallowin {

std::string badge_tooltip(std::uint32_t count) {
  std::string tooltip(config::kProductName);
  if (count == 0) return tooltip;
  if (count == 1) return tooltip + " - 1 unread";
  return tooltip + " - " + std::to_string(count) + " unread";
}

BadgeLook badge_look(std::uint32_t count, const Json& icon) {
  BadgeLook look{.pixels = std::nullopt, .tooltip = badge_tooltip(count)};
  if (count == 0 || !icon.is_array() || icon.size() != kBadgeBytes) return look;
  Bytes pixels;
  pixels.reserve(kBadgeBytes);
  for (const Json& value : icon) {
    // One bad value, such as 256, -1 or 1.5, rejects the whole picture: look.pixels is set only
    // after the loop, so no partial image gets out.
    if (!value.is_number_integer() || value.get<std::int64_t>() < 0 || value.get<std::int64_t>() > 255) return look;
    pixels.push_back(static_cast<std::uint8_t>(value.get<std::int64_t>()));
  }
  look.pixels = std::move(pixels);
  return look;
}

}  // namespace tallowin
