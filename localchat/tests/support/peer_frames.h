// Reading what an instance sends a test peer, and the Base64 of chunks.
#pragma once

#include <span>

#include <optional>
#include <string>
#include <variant>

#include "core/base64.h"
#include "core/types.h"
#include "localchat/tests/support/test_peer.h"

namespace tallowin::localchat::testing {

// The next frame of the given kind, skipping others (catch-up, pings).
template <typename Kind>
std::optional<Kind> next_of(TestPeer& peer) {
  for (int i = 0; i < 50; ++i) {
    auto frame = peer.read_frame();
    if (!frame) return std::nullopt;
    if (auto* found = std::get_if<Kind>(&*frame)) return *found;
  }
  return std::nullopt;
}

inline std::string base64(const std::string& bytes) {
  return encode_base64(std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// The decoded bytes, or "" when `text` is not Base64.
inline std::string unbase64(const std::string& text) {
  const auto bytes = decode_base64_strict(text);
  return bytes ? std::string(bytes->begin(), bytes->end()) : std::string();
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace tallowin::localchat::testing
