/*
 * Serves page files from a folder on disk. FolderAssetSource::read turns a URL path into a
 * normalized relative path, refuses those that lead out of the root, finds the media type by
 * extension and only then loads the whole file into memory.
 */
#include "core/shell/asset_source.h"

#include <fstream>
#include <iterator>

namespace tallowin {
namespace {

// The media types the interface build produces, as the embedded table names them.
std::optional<std::string> media_type_of(const std::filesystem::path& file) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
  };
  // Only the last ending counts, so "app.min.js" gives ".js". The match is case-sensitive: ".PNG"
  // has no type and is not served.
  const std::string extension = file.extension().string();
  for (const auto& [ending, type] : kTypes)
    if (extension == ending) return std::string(type);
  return std::nullopt;
}

}  // namespace

std::optional<PageFile> FolderAssetSource::read(std::string_view path) const {
  if (path == "/" || path.empty()) path = "/index.html";
  if (!path.starts_with('/')) return std::nullopt;
  const std::filesystem::path relative = std::filesystem::path(path.substr(1)).lexically_normal();
  // Normalizing leaves ".." only at the front, so testing the first part is enough: "/a/../b.js"
  // becomes "b.js", while "/../b.js" is refused. An absolute path, as from "//b.js", would replace
  // root_ when joined to it.
  if (relative.empty() || relative.is_absolute() || *relative.begin() == "..") return std::nullopt;
  auto type = media_type_of(relative);
  if (!type) return std::nullopt;
  std::ifstream in(root_ / relative, std::ios::binary);
  if (!in) return std::nullopt;
  Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return PageFile{std::move(bytes), std::move(*type)};
}

}  // namespace tallowin
