// Files attached to Vault rows live beside the Vault file, in
// attachments/<table folder>/<file name>. A row stores the reference
// "attachments/<table folder>/<file name>", relative to the Vault's folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tallowin::vault {

inline constexpr std::uintmax_t kMaxPreviewBytes = 20 * 1024 * 1024;

// A folder name made from a table's name: no control characters or
// characters file systems refuse, single spaces, no trailing dots, never
// empty, and never a reserved device name.
std::string attachment_folder_name(std::string_view table_name);

// "report.pdf", then "report (2).pdf", "report (3).pdf" … the first name
// `taken` says is free. A name whose only dot leads has no extension.
template <typename Taken>
std::string free_copy_name(const std::string& name, Taken taken) {
  const std::string base = name.empty() ? "file" : name;
  auto dot = base.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? base.substr(0, dot) : base;
  const std::string extension = has_extension ? base.substr(dot) : "";
  std::string candidate = base;
  for (std::uint64_t n = 2; taken(candidate); ++n) candidate = stem + " (" + std::to_string(n) + ")" + extension;
  return candidate;
}

// The file a reference names, after checking that it stays inside the
// attachments folder and exists.
Result<std::filesystem::path> resolve_attachment(const std::filesystem::path& vault_path, std::string_view reference);

// The image media type for a file name's extension, or nothing.
std::optional<std::string> preview_media_type(std::string_view file_name);

}  // namespace tallowin::vault
