// The core's state that lives for the whole process. Commands reach it
// through AppState; the subsystems keep their own (app/ wires them).
#pragma once

#include <atomic>

namespace tallowin {

// Whether the page holds changes that quitting would lose (the close guard).
struct UnsavedChanges {
  std::atomic<bool> value{false};
};

// Created before the first window exists.
struct AppState {
  UnsavedChanges unsaved_changes;
};

}  // namespace tallowin
