// The two images compiled into the program for notifications (art/): the
// application logo, 256 × 256 with an alpha channel, and the banner,
// 728 × 364 without one.
#pragma once

#include <cstdint>
#include <span>

namespace tallowin {

std::span<const std::uint8_t> notification_logo_png();
std::span<const std::uint8_t> notification_banner_png();

}  // namespace tallowin
