// Faults injected into the program on purpose, compiled only into the test
// build (tallowin-faulty), so that tests can watch the watchdog and the crash
// handling work on the real program. TALLOWIN_TEST_FAULT chooses one:
//   hang-main       the main thread stops answering 7 s after start-up, once the
//                   watchdog's first heartbeat has seen the window
//   crash-main      the main thread faults (SIGSEGV) a second after start-up
//   corrupt-heap    a second after start-up the main thread overruns a heap
//                   block, and the allocator aborts while holding its lock
//   watchdog-fault  the watchdog thread meets an internal fault at its first cycle
//   worker-fault    a task on the worker pool meets an internal fault at start-up
// A process started by the watchdog (--restart-after) runs without faults.
// TALLOWIN_TEST_UPDATE_FEED names an update feed on a loopback host, and
// TALLOWIN_TEST_UPDATE_KEY the key (Base64 of its minisign file) its releases
// are signed with.
// TALLOWIN_TEST_FILE_DIALOGS names a script of file dialog answers (JSON
// lines, as ScriptedFileDialogs reads them) that stand in for the real dialogs.
// TALLOWIN_TEST_FAKE_CAPTURE (any value) gives the web view fake capture
// devices: a screen to share, a camera and a microphone.
#pragma once

#include <memory>

#include <asio/io_context.hpp>

#include "core/lifecycle/launch_arguments.h"
#include "core/platform/file_dialogs.h"
#include "core/updates/updater.h"
#include "resilience/watchdog.h"

namespace tallowin {

// The built-in update settings, with the test feed when one is named.
UpdaterSettings test_update_settings(UpdaterSettings built_in);

// The scripted file dialogs when a script is named, else null (the real dialogs).
std::unique_ptr<FileDialogs> test_file_dialogs();

void arm_test_faults(const LaunchArguments& launch, resilience::WatchdogHooks& hooks, asio::io_context& workers);

}  // namespace tallowin
