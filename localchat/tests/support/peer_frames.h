// Reading what an instance sends a test peer, and the Base64 of chunks.
#pragma once

#include <glib.h>

#include <optional>
#include <string>
#include <variant>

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
  gchar* text = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  std::string encoded(text);
  g_free(text);
  return encoded;
}

inline std::string unbase64(const std::string& text) {
  gsize size = 0;
  guchar* data = g_base64_decode(text.c_str(), &size);
  std::string bytes(reinterpret_cast<const char*>(data), size);
  g_free(data);
  return bytes;
}

inline Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

}  // namespace tallowin::localchat::testing
