// Where the page's files come from: the interface compiled into the program,
// or, in test builds, a built interface folder (so that end-to-end tests can
// run the program against an interface built for their own backend).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/bridge/outcome.h"

namespace tallowin {

struct PageFile {
  Bytes bytes;
  std::string media_type;
};

class AssetSource {
 public:
  virtual ~AssetSource() = default;
  // The file served at the URL path `path` ("/" means "/index.html"), or nothing.
  virtual std::optional<PageFile> read(std::string_view path) const = 0;
};

class EmbeddedAssetSource final : public AssetSource {
 public:
  std::optional<PageFile> read(std::string_view path) const override;
};

class FolderAssetSource final : public AssetSource {
 public:
  explicit FolderAssetSource(std::filesystem::path root) : root_(std::move(root)) {}
  // Only files inside the folder, with a known media type.
  std::optional<PageFile> read(std::string_view path) const override;

 private:
  std::filesystem::path root_;
};

}  // namespace tallowin
