/*
 * Turns the tray menu's choices into calls on the window and the event sink.
 */
#include "core/desktop/tray_actions.h"

namespace tallowin {

void tray_quit(const UnsavedChanges& unsaved, AppWindow& window, EventSink& events) {
  if (unsaved.value.load()) {
    window.show_main_window();
    events.emit("quit-requested", nullptr);
    return;
  }
  window.exit(0);
}

TrayActions tray_actions(const UnsavedChanges& unsaved, AppWindow& window, EventSink& events) {
  // Both callbacks hold references, so the three arguments must outlive every copy of the returned
  // actions.
  return {.show = [&window] { window.show_main_window(); },
          .quit = [&unsaved, &window, &events] { tray_quit(unsaved, window, events); }};
}

}  // namespace tallowin
