// A small HTTP/1.1 server on 127.0.0.1 for tests: serves fixed bodies by
// path, each answer followed by closing the connection. A body can be sent
// without its length, so the client learns it only at the end.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace tallowin::testing {

class LoopbackHttp {
 public:
  LoopbackHttp();
  ~LoopbackHttp();
  LoopbackHttp(const LoopbackHttp&) = delete;
  LoopbackHttp& operator=(const LoopbackHttp&) = delete;

  // Serves `body` at `path` ("/a/b"); other paths answer 404.
  void serve(const std::string& path, std::string body, bool with_length = true);
  // "http://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;

 private:
  struct Entry {
    std::string body;
    bool with_length;
  };
  void run();

  int listener_ = -1;
  int port_ = 0;
  std::mutex lock_;
  std::map<std::string, Entry> entries_;  // guarded by lock_
  std::thread thread_;
};

}  // namespace tallowin::testing
