#include "platform/linux/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <future>

namespace tallowin {

struct GtkFileDialogs::Request {
  GtkFileChooserAction action;
  std::string title;
  std::string proposed_name;
  std::optional<FileFilter> filter;
  bool many = false;
};

std::optional<std::vector<std::filesystem::path>> GtkFileDialogs::run(const Request& request) {
  std::promise<std::optional<std::vector<std::filesystem::path>>> answer;
  auto future = answer.get_future();
  main_thread_.post([&] {
    GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
        request.title.c_str(), parent_, request.action, nullptr, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
      gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
      gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
    }
    gtk_file_chooser_set_select_multiple(chooser, request.many);
    if (request.filter) {
      GtkFileFilter* filter = gtk_file_filter_new();
      gtk_file_filter_set_name(filter, request.filter->name.c_str());
      for (const auto& ext : request.filter->extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
      gtk_file_chooser_add_filter(chooser, filter);
    }
    std::optional<std::vector<std::filesystem::path>> chosen;
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
      chosen.emplace();
      GSList* files = gtk_file_chooser_get_filenames(chooser);
      for (GSList* f = files; f; f = f->next) {
        chosen->emplace_back(static_cast<char*>(f->data));
        g_free(f->data);
      }
      g_slist_free(files);
    }
    g_object_unref(dialog);
    answer.set_value(std::move(chosen));
  });
  return future.get();
}

std::optional<std::filesystem::path> GtkFileDialogs::save_file(const std::string& title,
                                                               const std::string& proposed_name,
                                                               const std::optional<FileFilter>& filter) {
  auto chosen = run({GTK_FILE_CHOOSER_ACTION_SAVE, title, proposed_name, filter});
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen->front();
}

std::optional<std::filesystem::path> GtkFileDialogs::open_file(const std::string& title,
                                                               const std::optional<FileFilter>& filter) {
  auto chosen = run({GTK_FILE_CHOOSER_ACTION_OPEN, title, "", filter});
  if (!chosen || chosen->empty()) return std::nullopt;
  return chosen->front();
}

std::optional<std::vector<std::filesystem::path>> GtkFileDialogs::open_files(const std::string& title) {
  return run({GTK_FILE_CHOOSER_ACTION_OPEN, title, "", std::nullopt, true});
}

}  // namespace tallowin
