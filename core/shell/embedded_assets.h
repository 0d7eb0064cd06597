// The built web interface, compiled into the program as Brotli-compressed
// files. The table itself is generated from ui/dist at build time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "core/bridge/outcome.h"

namespace tallowin {

struct EmbeddedAsset {
  std::string_view path;        // URL path, such as "/index.html"
  std::string_view media_type;  // such as "text/html; charset=utf-8"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;  // once decompressed
};

// Sorted by path. Defined by the generated table.
std::span<const EmbeddedAsset> embedded_assets();

// The asset served at `path` ("/" means "/index.html"), or null.
const EmbeddedAsset* find_asset(std::string_view path);

// The asset's bytes, or nothing if they do not decompress to their size.
std::optional<Bytes> decompress_asset(const EmbeddedAsset& asset);

}  // namespace tallowin
