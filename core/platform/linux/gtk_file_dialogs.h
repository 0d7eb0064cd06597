// File dialogs as GtkFileChooserNative (portal dialogs where the desktop has them).
#pragma once

#include "core/platform/file_dialogs.h"

typedef struct _GtkWindow GtkWindow;

namespace tallowin {

class GtkFileDialogs final : public FileDialogs {
 public:
  // Dialogs are modal to `parent`.
  explicit GtkFileDialogs(GtkWindow* parent) : parent_(parent) {}

  void save_file(const std::string& title, const std::string& proposed_name, const std::optional<FileFilter>& filter,
                 PathAnswer answer) override;
  void open_file(const std::string& title, const std::optional<FileFilter>& filter, PathAnswer answer) override;
  void open_files(const std::string& title, PathsAnswer answer) override;

 private:
  struct Request;
  void show(const Request& request, PathsAnswer answer);

  GtkWindow* parent_;
};

}  // namespace tallowin
