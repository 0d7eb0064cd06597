/*
 * Starts the host with its standard input and output on two pipes and exchanges one JSON document
 * per line with it. call and call_raw build a message, request numbers it, and send_line writes it
 * and reads until a reply arrives, setting events and channel lines aside. next_line does the
 * reading and keeps surplus bytes in a buffer for later calls. Closing the input is the signal to
 * end, after which finish collects the exit code.
 */
#include "core/tests/support/host_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <stdexcept>

#include <glib.h>

// POSIX leaves the declaration of this variable to the program.
extern char** environ;

namespace tallowin::testing {

HostProcess::HostProcess(const std::map<std::string, std::string>& env, const std::vector<std::string>& launcher) {
  int to_child[2], from_child[2];
  // Close-on-exec keeps the original pipe ends out of the child; the copies that dup2 makes on 0
  // and 1 lose the flag and stay. If the child inherited the write end of its own input, closing
  // in_ would never give it an end of file.
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);

  std::map<std::string, std::string> merged;
  for (char** e = environ; *e; ++e) {
    std::string entry(*e);
    auto eq = entry.find('=');
    if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Applied after the inherited variables, so a value given by the test replaces one of the same
  // name.
  for (const auto& [k, v] : env) merged[k] = v;
  std::vector<std::string> entries;
  for (const auto& [k, v] : merged) entries.push_back(k + "=" + v);
  std::vector<char*> envp;
  // The pointers refer into the strings of entries, which must not change until the spawn is done.
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::vector<std::string> command = launcher;
  command.push_back(TALLOWIN_HOST_PATH);
  std::vector<char*> argv;
  for (auto& word : command) argv.push_back(word.data());
  argv.push_back(nullptr);
  int rc = posix_spawnp(&pid_, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops the child's ends. While it held from_child[1], reading could not reach end of
  // file after the host exits.
  close(to_child[0]);
  close(from_child[1]);
  in_ = to_child[1];
  out_ = from_child[0];
  if (rc != 0) throw std::runtime_error(std::string("spawn failed: ") + std::strerror(rc));
}

HostProcess::~HostProcess() {
  if (!exit_code_) finish();
  if (out_ >= 0) close(out_);
}

// Can be called again: the code is remembered, so the process is waited for only once. Death by a
// signal is reported the way a shell does it, so signal 9 gives 137.
int HostProcess::finish() {
  if (exit_code_) return *exit_code_;
  if (in_ >= 0) {
    close(in_);
    in_ = -1;
  }
  int status = 0;
  waitpid(pid_, &status, 0);
  exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return *exit_code_;
}

std::optional<nlohmann::json> HostProcess::next_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    // One read can bring several lines or part of one. A complete line already in the buffer is
    // returned without polling, even when the limit is zero.
    if (auto nl = buffer_.find('\n'); nl != std::string::npos) {
      last_line_ = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return nlohmann::json::parse(last_line_);
    }
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd p{out_, POLLIN, 0};
    // A timeout or an interrupted poll goes back to the top, where the time left is worked out
    // again.
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
    char chunk[65536];
    ssize_t n = read(out_, chunk, sizeof(chunk));
    // End of file and a read error give the same empty result as a timeout.
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, static_cast<size_t>(n));
  }
}

nlohmann::json HostProcess::send_line(const std::string& line) {
  std::string text = line + "\n";
  if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
    throw std::runtime_error("host input closed");
  for (;;) {
    auto reply = next_line();
    if (!reply) throw std::runtime_error("no reply from host");
    if (reply->contains("event") || reply->contains("channel")) {
      events_.push_back(*reply);
      continue;
    }
    // Kept apart from last_line_, which later event lines overwrite. The raw text is needed
    // because the parsed object sorts its keys.
    last_reply_text_ = last_line_;
    return *reply;
  }
}

nlohmann::json HostProcess::request(nlohmann::json message) {
  message["id"] = next_id_++;
  return send_line(message.dump());
}

nlohmann::json HostProcess::call(const std::string& cmd, const nlohmann::json& args) {
  return request({{"cmd", cmd}, {"args", args}});
}

nlohmann::json HostProcess::call_raw(const std::string& cmd, const std::string& body,
                                     const std::map<std::string, std::string>& headers) {
  // The body may hold arbitrary bytes, which a JSON string cannot carry, so it travels as base64.
  gchar* base64 = g_base64_encode(reinterpret_cast<const guchar*>(body.data()), body.size());
  nlohmann::json message = {{"cmd", cmd}, {"body", base64}, {"headers", headers}};
  g_free(base64);
  return request(message);
}

}  // namespace tallowin::testing
