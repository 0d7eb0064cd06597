// What the tray's menu does. Main thread only.
#pragma once

#include "core/bridge/events.h"
#include "core/lifecycle/app_state.h"
#include "core/platform/app_window.h"
#include "core/platform/tray.h"

namespace tallowin {

// "Quit": with unsaved changes the window comes forward and the page gets
// "quit-requested" to run its own guard (it answers with quit_app); without,
// the program exits with code 0.
void tray_quit(const UnsavedChanges& unsaved, AppWindow& window, EventSink& events);

// The actions a tray is created with: show the window, and tray_quit.
TrayActions tray_actions(const UnsavedChanges& unsaved, AppWindow& window, EventSink& events);

}  // namespace tallowin
