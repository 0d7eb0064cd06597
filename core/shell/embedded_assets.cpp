/*
 * Looks up a path in the compiled-in table and unpacks the match afresh on each read. A missing
 * path and data that fails to unpack both come out of the read as nothing.
 */
#include "core/shell/embedded_assets.h"

#include <algorithm>

#include <brotli/decode.h>

#include "core/shell/asset_source.h"

namespace tallowin {

const EmbeddedAsset* find_asset(std::string_view path) {
  if (path == "/" || path.empty()) path = "/index.html";
  auto assets = embedded_assets();
  // The binary search relies on the table being sorted by path. It stops at the first entry not
  // below the path, so a missing "/b.js" lands on "/c.js"; the equality test below rejects that.
  auto it = std::lower_bound(assets.begin(), assets.end(), path,
                             [](const EmbeddedAsset& a, std::string_view p) { return a.path < p; });
  return it != assets.end() && it->path == path ? &*it : nullptr;
}

std::optional<Bytes> decompress_asset(const EmbeddedAsset& asset) {
  Bytes bytes(asset.size);
  std::size_t size = bytes.size();
  // The size variable goes in as the room available and comes back as the bytes written, so output
  // shorter than the table says is caught as well.
  if (BrotliDecoderDecompress(asset.compressed_size, asset.compressed, &size, bytes.data()) !=
          BROTLI_DECODER_RESULT_SUCCESS ||
      size != asset.size)
    return std::nullopt;
  return bytes;
}

std::optional<PageFile> EmbeddedAssetSource::read(std::string_view path) const {
  const EmbeddedAsset* asset = find_asset(path);
  if (!asset) return std::nullopt;
  auto bytes = decompress_asset(*asset);
  if (!bytes) return std::nullopt;
  return PageFile{std::move(*bytes), std::string(asset->media_type)};
}

}  // namespace tallowin
