// Runs tallowin-host as a child process and talks to it in JSON lines.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallowin::testing {

class HostProcess {
 public:
  // Starts the host with `env` added to this process's environment, run
  // through `launcher` when one is given (such as "ip netns exec NAME").
  explicit HostProcess(const std::map<std::string, std::string>& env = {},
                       const std::vector<std::string>& launcher = {});
  ~HostProcess();  // closes its input and waits for it
  HostProcess(const HostProcess&) = delete;
  HostProcess& operator=(const HostProcess&) = delete;

  // Sends a request and returns the reply with its id, keeping any events
  // and channel lines that came first (see events()).
  nlohmann::json call(const std::string& cmd, const nlohmann::json& args = nlohmann::json::object());
  nlohmann::json call_raw(const std::string& cmd, const std::string& body,
                          const std::map<std::string, std::string>& headers);
  // Writes a line as it is and returns the next reply line.
  nlohmann::json send_line(const std::string& line);

  // How long a reply may take: builds with AddressSanitizer run several
  // times slower (a 25 MB body takes seconds to encode and check there).
#if defined(__SANITIZE_ADDRESS__)
  static constexpr std::chrono::seconds kReplyLimit{60};
#else
  static constexpr std::chrono::seconds kReplyLimit{10};
#endif

  // The next line of any kind, waiting at most `limit`.
  std::optional<nlohmann::json> next_line(std::chrono::milliseconds limit = kReplyLimit);
  // The text of the last reply, keys in the order the host wrote them.
  const std::string& last_reply_text() const { return last_reply_text_; }

  // Event and channel lines read so far while waiting for replies.
  std::vector<nlohmann::json>& events() { return events_; }

  // Closes the host's input and returns its exit code.
  int finish();

 private:
  nlohmann::json request(nlohmann::json message);

  pid_t pid_ = -1;
  int in_ = -1;
  int out_ = -1;
  std::string buffer_;
  std::string last_line_;
  std::string last_reply_text_;
  int next_id_ = 1;
  std::vector<nlohmann::json> events_;
  std::optional<int> exit_code_;
};

}  // namespace tallowin::testing
