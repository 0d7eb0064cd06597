// What the tray shows for an unread total: the image and the tooltip.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/bridge/outcome.h"

namespace tallowin {

// A tray badge image: 32 × 32 pixels, rows top to bottom, each pixel red,
// green, blue and alpha.
inline constexpr int kBadgeSide = 32;
inline constexpr std::size_t kBadgeBytes = kBadgeSide * kBadgeSide * 4;
static_assert(kBadgeBytes == 4096);

struct BadgeLook {
  // The supplied pixels, or nothing for the application's own icon.
  std::optional<Bytes> pixels;
  std::string tooltip;
};

// `icon` is the page's argument: null, or an array that counts as an image
// only with exactly kBadgeBytes values, each a whole number 0 to 255. A count
// of 0 always shows the plain icon, which is how a badge is cleared.
BadgeLook badge_look(std::uint32_t count, const Json& icon);

std::string badge_tooltip(std::uint32_t count);

}  // namespace tallowin
