// The desktop program: one process, one frameless window with the interface.
// This is where the core, the platform and the subsystems are put together.
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/command_registry.h"
#include "core/bridge/command_context.h"
#include "core/bridge/dispatcher.h"
#include "core/commands/settings_commands.h"
#include "core/config.h"
#include "core/desktop/tray_actions.h"
#include "core/lifecycle/app_state.h"
#include "core/lifecycle/handover.h"
#include "core/lifecycle/launch_arguments.h"
#include "core/lifecycle/own_executable.h"
#include "core/lifecycle/worker_pool.h"
#include "core/platform/app_folders.h"
#include "core/platform/linux/appindicator_tray.h"
#include "core/platform/linux/curl_http_client.h"
#include "core/platform/linux/dbus_launcher_entry.h"
#include "core/platform/linux/gio_file_shell.h"
#include "core/platform/linux/gio_url_opener.h"
#include "core/platform/linux/gtk_file_dialogs.h"
#include "core/platform/linux/keybinder_shortcuts.h"
#include "core/platform/linux/libnotify_notifier.h"
#include "core/platform/linux/per_user_install.h"
#include "core/platform/linux/pulse_loopback_audio.h"
#include "core/platform/linux/single_instance.h"
#include "core/platform/linux/spawn_process_control.h"
#include "core/platform/linux/x11_idle_time.h"
#include "core/platform/linux/xdg_autostart.h"
#include "core/shell/gtk_main_thread.h"
#include "core/shell/main_window.h"
#include "core/updates/update_settings.h"
#include "resilience/crash.h"
#include "resilience/network_filter.h"
#include "resilience/watchdog.h"
#include "resilience/watchdog_commands.h"
#ifdef TALLOWIN_TEST_BUILD
#include "app/test_faults.h"
#endif

namespace tallowin {
namespace {

#ifdef TALLOWIN_TEST_BUILD
// Test builds can be driven by WebDriver and can show an interface built
// elsewhere (TALLOWIN_TEST_UI_DIST names its folder).
constexpr AutomationFlag kAutomation = AutomationFlag::taken;
std::unique_ptr<AssetSource> page_files() {
  if (const char* folder = std::getenv("TALLOWIN_TEST_UI_DIST"); folder && *folder)
    return std::make_unique<FolderAssetSource>(folder);
  return std::make_unique<EmbeddedAssetSource>();
}
#else
constexpr AutomationFlag kAutomation = AutomationFlag::ignored;
std::unique_ptr<AssetSource> page_files() { return std::make_unique<EmbeddedAssetSource>(); }
#endif

int run(int argc, char** argv) {
  // Read before an update or a package upgrade can replace the file.
  own_executable();
  resilience::install_fault_hook();
  resilience::install_crash_handlers();

  const std::vector<std::string> args(argv + 1, argv + argc);
  const LaunchArguments arguments = parse_launch_arguments(args, kAutomation);

  // A restarted program waits for the one it replaces to end.
  if (arguments.restart_after) wait_for_predecessor(*arguments.restart_after);

  // A second launch hands over to the running program and exits.
  auto instance = SingleInstance::claim(SingleInstance::default_folder());
  if (!instance) return 0;

  // The program's name for the window system is the menu entry's id, so that
  // docks and shells match the window to its entry.
  g_set_prgname(std::string(config::kIdentifier).c_str());
  gtk_init(&argc, &argv);
  g_set_application_name(std::string(config::kProductName).c_str());

  // Everything the program keeps goes under the user's folders; without a
  // home folder it says so and stops.
  const Result<AppFolders> folders = app_folders();
  if (!folders) {
    std::cerr << folders.error() << '\n';
    resilience::show_alert(std::string(config::kProductName), folders.error());
    return 1;
  }
  // A per-user install keeps its menu entry and icons in the user's folders.
  if (auto added = add_to_menu(own_executable(), *folders); !added) std::cerr << added.error() << '\n';

  AppState state;
  SubsystemState subsystems;
  GtkMainThread main_thread;
  WorkerPool workers;
  GioUrlOpener opener;
  X11IdleTime idle_time;

  int exit_code = 0;
  const std::unique_ptr<AssetSource> assets = page_files();
  MainWindow window({.automation = arguments.automation,
#ifdef TALLOWIN_TEST_BUILD
                     .fake_capture_devices = std::getenv("TALLOWIN_TEST_FAKE_CAPTURE") != nullptr,
#endif
                     .on_exit =
                         [&exit_code](int code) {
                           exit_code = code;
                           gtk_main_quit();
                         },
                     .data_folder = folders->data() / "webview",
                     .cache_folder = folders->cache() / "webview"},
                    *assets, opener);

  GtkFileDialogs gtk_dialogs(window.gtk_window());
#ifdef TALLOWIN_TEST_BUILD
  const std::unique_ptr<FileDialogs> scripted_dialogs = test_file_dialogs();
  FileDialogs& dialogs = scripted_dialogs ? *scripted_dialogs : gtk_dialogs;
#else
  FileDialogs& dialogs = gtk_dialogs;
#endif
  GioFileShell files;
  PulseLoopbackAudio audio;
  KeybinderShortcuts shortcuts([&window] { window.show_main_window(); });
  XdgAutostart launch;
  AppIndicatorTray tray;
  DbusLauncherEntry launcher_entry;
  LibnotifyNotifier notifier;
  SpawnProcessControl process;
#ifdef TALLOWIN_TEST_BUILD
  UpdaterSettings update_settings = test_update_settings(built_in_update_settings(own_executable()));
  CurlHttpClient http(update_settings.allow_loopback_http);
#else
  UpdaterSettings update_settings = built_in_update_settings(own_executable());
  CurlHttpClient http;
#endif
  Updater updater(std::move(update_settings), http);
  CommandTable table = build_command_table(subsystems);
  CommandContext context{.state = state,
                         .window = window,
                         .idle_time = idle_time,
                         .opener = opener,
                         .dialogs = dialogs,
                         .files = files,
                         .audio = audio,
                         .shortcuts = shortcuts,
                         .launch = launch,
                         .events = window,
                         .main_thread = main_thread,
                         .workers = workers,
                         .tray = tray,
                         .launcher_entry = launcher_entry,
                         .notifier = notifier,
                         .updater = updater,
                         .process = process};
  Dispatcher dispatcher(table, context);
  window.set_dispatcher(&dispatcher);

  struct Knocks {
    SingleInstance& instance;
    MainWindow& window;
  } knocks{*instance, window};
  if (instance->listen_fd() >= 0) {
    g_unix_fd_add(
        instance->listen_fd(), G_IO_IN,
        [](int, GIOCondition, gpointer data) -> gboolean {
          auto* k = static_cast<Knocks*>(data);
          if (k->instance.accept_knock()) k->window.show_main_window();
          return G_SOURCE_CONTINUE;
        },
        &knocks);
  }

  // Setup: apply the start-up settings, show the window unless this start is
  // meant to stay hidden, then start the watchdog and look for the network filter.
  const StartupSettings startup = apply_startup_settings(launch, shortcuts);
  if (!arguments.restart_hidden && !(arguments.autostart && startup.start_minimized)) window.show_main_window();
  resilience::WatchdogHooks watchdog_hooks{.window_shown = [&window] { return window.shown(); }};
#ifdef TALLOWIN_TEST_BUILD
  arm_test_faults(arguments, watchdog_hooks, workers.context());
#endif
  resilience::start_watchdog(subsystems.watchdog, main_thread, std::move(watchdog_hooks));
  resilience::check_network_filter();
  tray.create(tray_actions(state.unsaved_changes, window, window));

  gtk_main();
  window.set_dispatcher(nullptr);
  // Worker tasks use everything above: they end (downloads cut short)
  // before any of it goes away.
  http.cancel_all();
  workers.shut_down();
  table.release_held();  // local chat's threads, likewise
  return exit_code;
}

}  // namespace
}  // namespace tallowin

int main(int argc, char** argv) { return tallowin::run(argc, argv); }
