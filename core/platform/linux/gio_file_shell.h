// Opens files with the desktop's default program, and shows them selected
// in the file manager (falling back to opening their folder).
#pragma once

#include "core/platform/file_shell.h"

namespace tallowin {

class GioFileShell final : public FileShell {
 public:
  std::optional<std::string> open(const std::filesystem::path& file) override;
  std::optional<std::string> show_in_folder(const std::filesystem::path& file) override;
};

}  // namespace tallowin
