// What local chat runs on, apart from the program's command pool: one
// io_context for all its network work (sessions, dials, discovery, file
// transfer, retention), run by threads of its own started as named threads
// (a fault on one is logged like any other), and on it the serial line its
// commands run on, one at a time, in the order they were sent.
//
// Ownership: made with the local chat commands and held by the command
// table. Its end stops the instance it started, while the io_context that
// instance's sockets belong to still exists, then stops and joins its
// threads.
//
// Threads: every member may be called from any thread but its own
// destructor, which must not run on one of its threads.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>

#include "localchat/instance.h"

namespace tallowin::localchat {

inline constexpr unsigned kNetworkThreads = 2;

class Runtime {
 public:
  explicit Runtime(unsigned threads = kNetworkThreads);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  asio::io_context& network() { return io_; }

  // Runs `task` after every task given before it, never two at once.
  void run_in_order(std::function<void()> task);

  // start_local_chat() on this runtime's network; the instance is stopped
  // when the runtime ends.
  Result<std::string> start(InstanceHolder& holder, const std::string& user_id, std::string_view name,
                            InstanceOptions options);

 private:
  asio::io_context io_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  asio::strand<asio::io_context::executor_type> commands_;
  std::mutex lock_;
  InstanceHolder* holder_ = nullptr;  // guarded by lock_; the one instances were started in
  std::vector<std::thread> threads_;
};

}  // namespace tallowin::localchat
