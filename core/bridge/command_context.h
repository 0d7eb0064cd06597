// What a command handler is given: the application's state and facilities.
#pragma once

#include "core/bridge/events.h"
#include "core/lifecycle/app_state.h"
#include "core/lifecycle/main_thread.h"
#include "core/platform/app_window.h"
#include "core/platform/file_dialogs.h"
#include "core/platform/file_shell.h"
#include "core/platform/global_shortcuts.h"
#include "core/platform/idle_time.h"
#include "core/platform/launch_at_login.h"
#include "core/platform/launcher_entry.h"
#include "core/platform/loopback_audio.h"
#include "core/platform/notifier.h"
#include "core/platform/process_control.h"
#include "core/platform/tray.h"
#include "core/platform/url_opener.h"

namespace tallowin {

class WorkerPool;
class Updater;

struct CommandContext {
  AppState& state;
  AppWindow& window;
  IdleTime& idle_time;
  UrlOpener& opener;
  FileDialogs& dialogs;  // worker threads only: each call waits for the user
  FileShell& files;
  LoopbackAudio& audio;
  GlobalShortcuts& shortcuts;  // main thread only
  LaunchAtLogin& launch;
  EventSink& events;  // main thread only
  MainThread& main_thread;
  WorkerPool& workers;
  Tray& tray;                     // main thread only
  LauncherEntry& launcher_entry;  // main thread only
  Notifier& notifier;             // each notification's own thread
  Updater& updater;               // worker threads
  ProcessControl& process;
};

}  // namespace tallowin
