// Standard Base64 (RFC 4648 alphabet, padding required, nothing else).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

std::string encode_base64(std::span<const std::uint8_t> bytes);

// Nothing when `text` is not exactly such text.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace tallowin
