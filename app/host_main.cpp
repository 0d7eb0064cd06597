// tallowin-host: the command table without a window, speaking JSON lines on
// standard input and output. Tests drive every command through it.
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string_view>

#include "app/command_registry.h"
#include "core/bridge/command_context.h"
#include "core/bridge/dispatcher.h"
#include "core/desktop/tray_actions.h"
#include "core/host/host_loop.h"
#include "core/lifecycle/app_state.h"
#include "core/lifecycle/worker_pool.h"
#include "core/platform/fakes/recording_file_shell.h"
#include "core/platform/fakes/recording_notifier.h"
#include "core/platform/fakes/recording_shortcuts.h"
#include "core/platform/fakes/recording_tray.h"
#include "core/platform/fakes/recording_url_opener.h"
#include "core/platform/fakes/scripted_file_dialogs.h"
#include "core/platform/linux/curl_http_client.h"
#include "core/platform/linux/pulse_loopback_audio.h"
#include "core/platform/linux/spawn_process_control.h"
#include "core/platform/linux/x11_idle_time.h"
#include "core/platform/linux/xdg_autostart.h"
#include "core/updates/update_settings.h"

int main(int argc, char** argv) {
  using namespace tallowin;
  // The command table as data, for the page's generated command list.
  if (argc == 2 && std::string_view(argv[1]) == "--describe-commands") {
    SubsystemState subsystems;
    std::cout << describe_commands(build_command_table(subsystems)).dump(2) << '\n';
    return 0;
  }
  std::ios::sync_with_stdio(false);
  // Standard input is read on its own thread; tied to the output, every read
  // would flush the output from that thread while the loop writes to it.
  std::cin.tie(nullptr);

  AppState state;
  SubsystemState subsystems;
  WorkerPool workers;
  RecordingUrlOpener opener;
  RecordingFileShell files;
  PulseLoopbackAudio audio;
  // Shortcuts another program holds, for tests: grab texts such as "<Ctrl><Alt>t", comma-separated.
  std::set<std::string> taken;
  if (const char* list = std::getenv("TALLOWIN_HOST_TAKEN_SHORTCUTS")) {
    std::stringstream items(list);
    for (std::string item; std::getline(items, item, ',');) taken.insert(item);
  }
  RecordingShortcuts shortcuts(std::move(taken));
  XdgAutostart launch;
  // Dialog answers for tests: a file of JSON lines named by this variable.
  const char* script = std::getenv("TALLOWIN_HOST_DIALOGS");
  ScriptedFileDialogs dialogs(script ? script : "");
  X11IdleTime idle_time;
  host::HostLoop loop(std::cout);
  // The tray exists from the start unless a test asks for the moment before.
  RecordingTray tray;
  if (!std::getenv("TALLOWIN_HOST_NO_TRAY")) tray.create(tray_actions(state.unsaved_changes, loop, loop));
  RecordingLauncherEntry launcher_entry;
  RecordingNotifier notifier;
  SpawnProcessControl process;
  // The update feed, key and installed program for tests; without them the
  // built-in feed and key, and no program to replace.
#ifdef TALLOWIN_TEST_LOOPBACK_FEED
  constexpr bool loopback_feed = true;
#else
  constexpr bool loopback_feed = false;
#endif
  const char* installed = std::getenv("TALLOWIN_HOST_INSTALLED_PROGRAM");
  UpdaterSettings update_settings = built_in_update_settings(installed ? installed : "");
  if (const char* feed = std::getenv("TALLOWIN_HOST_UPDATE_FEED")) update_settings.feed_url = feed;
  if (const char* key = std::getenv("TALLOWIN_HOST_UPDATE_KEY")) update_settings.public_key = key;
  // Stands for a program the package manager installed.
  if (std::getenv("TALLOWIN_HOST_UPDATES_FROM_SYSTEM")) update_settings.updates_from_system = true;
  update_settings.allow_loopback_http = loopback_feed;
  CurlHttpClient http(loopback_feed);
  Updater updater(std::move(update_settings), http);

  const CommandTable table = build_command_table(subsystems);
  CommandContext context{.state = state,
                         .window = loop,
                         .idle_time = idle_time,
                         .opener = opener,
                         .dialogs = dialogs,
                         .files = files,
                         .audio = audio,
                         .shortcuts = shortcuts,
                         .launch = launch,
                         .events = loop,
                         .main_thread = loop,
                         .workers = workers,
                         .tray = tray,
                         .launcher_entry = launcher_entry,
                         .notifier = notifier,
                         .updater = updater,
                         .process = process};
  Dispatcher dispatcher(table, context);
  loop.set_dispatcher(&dispatcher);
  int code = loop.run(std::cin);
  std::cout.flush();
  std::_Exit(code);  // the reader thread may still be blocked on standard input
}
