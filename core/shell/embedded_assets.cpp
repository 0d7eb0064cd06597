#include "shell/embedded_assets.h"

#include <algorithm>

#include <brotli/decode.h>

namespace tallowin {

const EmbeddedAsset* find_asset(std::string_view path) {
  if (path == "/" || path.empty()) path = "/index.html";
  auto assets = embedded_assets();
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  return it != assets.end() && it->path == path ? &*it : nullptr;
}

std::optional<Bytes> decompress_asset(const EmbeddedAsset& asset) {
  Bytes bytes(asset.size);
  std::size_t size = bytes.size();
  if (BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &size, bytes.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.size)
    return std::nullopt;
  return bytes;
}

}  // namespace tallowin
