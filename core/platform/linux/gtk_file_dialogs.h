// File dialogs as GtkFileChooserNative (portal dialogs where the desktop has them).
#pragma once

#include "lifecycle/main_thread.h"
#include "platform/file_dialogs.h"

typedef struct _GtkWindow GtkWindow;

namespace tallowin {

class GtkFileDialogs final : public FileDialogs {
 public:
  // Dialogs are parented to `parent` and run on `main_thread`.
  GtkFileDialogs(MainThread& main_thread, GtkWindow* parent) : main_thread_(main_thread), parent_(parent) {}

  std::optional<std::filesystem::path> save_file(const std::string& title, const std::string& proposed_name,
                                                 const std::optional<FileFilter>& filter) override;
  std::optional<std::filesystem::path> open_file(const std::string& title,
                                                 const std::optional<FileFilter>& filter) override;
  std::optional<std::vector<std::filesystem::path>> open_files(const std::string& title) override;

 private:
  struct Request;
  std::optional<std::vector<std::filesystem::path>> run(const Request& request);

  MainThread& main_thread_;
  GtkWindow* parent_;
};

}  // namespace tallowin
