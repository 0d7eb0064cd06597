// tallowin-host: the command table without a window, speaking JSON lines on
// standard input and output. Tests drive every command through it.
#include <cstdlib>
#include <iostream>

#include "bridge/command_context.h"
#include "bridge/dispatcher.h"
#include "commands/command_registry.h"
#include "host/host_loop.h"
#include "lifecycle/app_state.h"
#include "lifecycle/worker_pool.h"
#include "platform/fakes/recording_url_opener.h"
#include "platform/linux/x11_idle_time.h"

int main() {
  using namespace tallowin;
  std::ios::sync_with_stdio(false);

  AppState state;
  WorkerPool workers;
  RecordingUrlOpener opener;
  X11IdleTime idle_time;
  host::HostLoop loop(std::cout);

  const CommandTable table = build_command_table();
  CommandContext context{.state = state,
                         .window = loop,
                         .idle_time = idle_time,
                         .opener = opener,
                         .events = loop,
                         .main_thread = loop,
                         .workers = workers};
  Dispatcher dispatcher(table, context);
  loop.set_dispatcher(&dispatcher);
  int code = loop.run(std::cin);
  std::cout.flush();
  std::_Exit(code);  // the reader thread may still be blocked on standard input
}
