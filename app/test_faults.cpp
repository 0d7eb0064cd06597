#include "app/test_faults.h"

#include <glib.h>
#include <malloc.h>
#include <unistd.h>
#include <asio/post.hpp>

#include <cstdlib>
#include <string_view>

#include "core/platform/fakes/scripted_file_dialogs.h"
#include "resilience/crash.h"

namespace tallowin {

UpdaterSettings test_update_settings(UpdaterSettings built_in) {
  if (const char* feed = std::getenv("TALLOWIN_TEST_UPDATE_FEED")) {
    built_in.feed_url = feed;
    built_in.allow_loopback_http = true;
  }
  // The key of the test's own signed releases.
  if (const char* key = std::getenv("TALLOWIN_TEST_UPDATE_KEY")) built_in.public_key = key;
  // Stands for a program that the package manager installed.
  if (std::getenv("TALLOWIN_TEST_UPDATES_FROM_SYSTEM")) built_in.updates_from_system = true;
  return built_in;
}

std::unique_ptr<FileDialogs> test_file_dialogs() {
  const char* script = std::getenv("TALLOWIN_TEST_FILE_DIALOGS");
  if (!script || !*script) return nullptr;
  return std::make_unique<ScriptedFileDialogs>(script);
}

void arm_test_faults(const LaunchArguments& launch, resilience::WatchdogHooks& hooks, asio::io_context& workers) {
  const char* fault = std::getenv("TALLOWIN_TEST_FAULT");
  if (!fault || launch.restart_after) return;
  const std::string_view which = fault;
  if (which == "hang-main") {
    g_timeout_add_seconds(
        7,
        [](gpointer) -> gboolean {
          sleep(600);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  } else if (which == "crash-main") {
    g_timeout_add_seconds(
        1,
        [](gpointer) -> gboolean {
          *static_cast<volatile int*>(nullptr) = 1;
          return G_SOURCE_REMOVE;
        },
        nullptr);
  } else if (which == "corrupt-heap") {
    // Overwrites the size in the header of the heap block after this one
    // (it starts right where this block's usable bytes end, whatever the
    // allocator rounded the request up to), so the allocator aborts from
    // inside free() while it holds its own lock.
    g_timeout_add_seconds(
        1,
        [](gpointer) -> gboolean {
          auto* block = static_cast<char*>(std::malloc(4096));
          void* neighbour = std::malloc(4096);
          volatile char* bytes = block;
          const std::size_t usable = malloc_usable_size(block);
          for (std::size_t i = usable; i < usable + sizeof(std::size_t); ++i) bytes[i] = 0;
          std::free(block);
          std::free(neighbour);
          return G_SOURCE_REMOVE;
        },
        nullptr);
  } else if (which == "worker-fault") {
    asio::post(workers, [] { resilience::fatal_fault("injected fault on a worker thread"); });
  } else if (which == "watchdog-fault") {
    hooks.on_cycle = [] { resilience::fatal_fault("injected fault in the watchdog loop"); };
  }
}

}  // namespace tallowin
