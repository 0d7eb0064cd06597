// What a command handler is given: the application's state and facilities.
#pragma once

#include "bridge/events.h"
#include "lifecycle/app_state.h"
#include "lifecycle/main_thread.h"
#include "platform/app_window.h"
#include "platform/file_dialogs.h"
#include "platform/file_shell.h"
#include "platform/global_shortcuts.h"
#include "platform/idle_time.h"
#include "platform/launch_at_login.h"
#include "platform/launcher_entry.h"
#include "platform/loopback_audio.h"
#include "platform/notifier.h"
#include "platform/process_control.h"
#include "platform/tray.h"
#include "platform/url_opener.h"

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
