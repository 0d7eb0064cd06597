// tallowin-alert CAPTION TEXT: a warning box with one OK button, kept above
// other windows, without an owner. The crash handler and the start-up check
// run it as a separate process, since a crashing or starting program cannot
// show one itself.
//
// With TALLOWIN_ALERT_RECORD set to a file, the box is not shown: caption and
// text are appended to that file instead (for tests, where nobody can press OK).
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: tallowin-alert CAPTION TEXT\n");
    return 2;
  }
  if (const char* record = std::getenv("TALLOWIN_ALERT_RECORD"); record && *record) {
    if (FILE* out = std::fopen(record, "a")) {
      std::fprintf(out, "%s\n%s\n--\n", argv[1], argv[2]);
      std::fclose(out);
    }
    return 0;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "%s\n\n%s\n", argv[1], argv[2]);
    return 1;
  }
  GtkWidget* box =
      gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_WARNING, GTK_BUTTONS_OK, "%s", argv[2]);
  gtk_window_set_title(GTK_WINDOW(box), argv[1]);
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_urgency_hint(GTK_WINDOW(box), TRUE);
  gtk_window_present(GTK_WINDOW(box));
  gtk_dialog_run(GTK_DIALOG(box));
  gtk_widget_destroy(box);
  return 0;
}
