/*
 * Shows native GTK choosers without waiting for them. The three public methods each fill a Request
 * and pass it to show, which hands a heap copy of the answer to the dialog's response signal. When
 * the user responds, on_response collects the files, releases the dialog and calls the answer.
 * Single-file dialogs wrap their callback so that it receives just the first path.
 */
#include "core/platform/linux/gtk_file_dialogs.h"

#include <gtk/gtk.h>

#include <memory>

namespace tallowin {
namespace {

// GTK hands over both the list and its strings, so each name is freed once copied and the list
// after the loop.
std::optional<std::vector<std::filesystem::path>> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::filesystem::path> chosen;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    chosen.emplace_back(static_cast<char*>(f->data));
    g_free(f->data);
  }
  g_slist_free(files);
  return chosen;
}

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Taken back from the dialog, so the answer is given once and freed here.
  std::unique_ptr<PathsAnswer> answer(static_cast<PathsAnswer*>(data));
  // Removes the handler that holds this pointer, as the answer behind it is freed on return.
  g_signal_handlers_disconnect_by_data(dialog, data);
  std::optional<std::vector<std::filesystem::path>> chosen;
  // Any other response leaves chosen empty, which the caller sees as a cancel.
  if (response == GTK_RESPONSE_ACCEPT) chosen = chosen_files(GTK_FILE_CHOOSER(dialog));
  // Drops the reference show created, so the files must be read before this.
  g_object_unref(dialog);
  (*answer)(std::move(chosen));
}

}  // namespace

struct GtkFileDialogs::Request {
  GtkFileChooserAction action;
  std::string title;
  std::string proposed_name;
  std::optional<FileFilter> filter;
  // Last and defaulted, so the single-file callers can leave it out.
  bool many = false;
};

void GtkFileDialogs::show(const Request& request, PathsAnswer answer) {
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(request.title.c_str(), parent_, request.action, nullptr, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (request.action == GTK_FILE_CHOOSER_ACTION_SAVE) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    gtk_file_chooser_set_current_name(chooser, request.proposed_name.c_str());
  }
  gtk_file_chooser_set_select_multiple(chooser, request.many);
  if (request.filter) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, request.filter->name.c_str());
    // An extension "png" becomes the pattern "*.png".
    for (const auto& ext : request.filter->extensions) gtk_file_filter_add_pattern(filter, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, filter);
  }
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  // Ownership of the copied answer passes to on_response, and the dialog itself stays alive until
  // it is released there.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new PathsAnswer(std::move(answer)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void GtkFileDialogs::save_file(const std::string& title, const std::string& proposed_name,
                               const std::optional<FileFilter>& filter, PathAnswer answer) {
  show({GTK_FILE_CHOOSER_ACTION_SAVE, title, proposed_name, filter},
       [answer = std::move(answer)](auto chosen) { answer(first_path(std::move(chosen))); });
}

void GtkFileDialogs::open_file(const std::string& title, const std::optional<FileFilter>& filter, PathAnswer answer) {
  show({GTK_FILE_CHOOSER_ACTION_OPEN, title, "", filter},
       [answer = std::move(answer)](auto chosen) { answer(first_path(std::move(chosen))); });
}

void GtkFileDialogs::open_files(const std::string& title, PathsAnswer answer) {
  show({GTK_FILE_CHOOSER_ACTION_OPEN, title, "", std::nullopt, true}, std::move(answer));
}

}  // namespace tallowin
