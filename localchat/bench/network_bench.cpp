// Local chat between two headless programs in network namespaces joined by
// a bridge, beside OpenSSH on the same link in the same run.
//
//   file transfer   a 25 MB (26214400-byte) file from `local_chat_send` to
//                   the receiver's "local-chat-file" ready event, beside scp
//                   (chacha20-poly1305) copying the same file between the
//                   same two hosts. Goal: at least 2x scp's throughput, and
//                   at least 100 MB/s.
//   round trip      a direct message from `local_chat_send` to the sender's
//                   "local-chat-delivered", 1000 times. Goal: p99 under 5 ms.
//   ... under load  the same, one message after another, while files move
//                   the same way on the same session. Goal: p99 under 5 ms.
//
// Needs root (network namespaces). The scp reference needs an sshd binary:
// /usr/sbin/sshd, or the one named by TALLOWIN_BENCH_SSHD.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/tests/support/host_process.h"
#include "localchat/tests/network/host_events.h"
#include "localchat/tests/network/test_network.h"

namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using tallowin::localchat::testing::TestNetwork;
using tallowin::testing::HostProcess;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kFileBytes = 26214400;
constexpr int kFileRuns = 3;
constexpr int kMessages = 1000;
constexpr int kBusyFiles = 4;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes a copy to sort, so the caller's order is kept. The list must not be empty; the three runs
// give index 1, the middle one.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// Truncates p times the count to an index and caps it at the last one: 1000 values at 0.99 give
// index 990, the 991st smallest. The list must not be empty.
double percentile(std::vector<double> values, double p) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

// Thrown, so that the hosts and their namespaces are taken down on the way out.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

void require_event(HostProcess& program, const std::string& name, const json& payload,
                   std::chrono::milliseconds limit) {
  if (!tallowin::localchat::testing::await_event(
          program, name, [&](const json& p) { return p == payload; }, limit))
    fail("no \"" + name + "\" event with " + payload.dump());
}

// Two programs on separate hosts, signed in as "ua" and "ub", each holding both public keys. The
// constructor returns only once ada lists a peer and the sessions have settled, so discovery and
// connection setup stay out of the measurements.
class Pair {
 public:
  explicit Pair(TestNetwork& net) : a_(net.add_host()), b_(net.add_host()) {
    ada = program(net, a_);
    bea = program(net, b_);
    const std::string key_a = start(*ada, "ua"), key_b = start(*bea, "ub");
    // The keys come from the replies to local_chat_start, so both programs must be started before
    // the directory can be built.
    const json entries = json::array({{{"userId", "ua"}, {"publicKey", key_a}, {"name", "ua"}},
                                      {{"userId", "ub"}, {"publicKey", key_b}, {"name", "ub"}}});
    for (HostProcess* p : {ada.get(), bea.get()}) p->call("local_chat_set_directory", {{"entries", entries}});
    // Up to 300 tries with 100 ms between them, so about 30 seconds plus the time of the calls.
    for (int i = 0; i < 300; ++i) {
      const json peers = ada->call("local_chat_peers");
      // A reply without "ok" reads as an empty list and just leads to another try.
      if (peers.value("ok", json::array()).size() == 1) {
        if (!tallowin::localchat::testing::await_settled({ada.get(), bea.get()}))
          fail("the two programs' sessions did not settle");
        return;
      }
      std::this_thread::sleep_for(100ms);
    }
    fail("the two programs did not find each other");
  }
  ~Pair() {
    // An exception leaving a destructor would end the process, so each stop is guarded by itself
    // and a failure with one program still lets the other be stopped.
    for (HostProcess* p : {ada.get(), bea.get()}) {
      try {
        p->call("local_chat_stop");
      } catch (const std::exception&) {
        // A program already gone has nothing to stop.
      }
    }
  }

  const std::string& host_a() const { return a_; }
  const std::string& host_b() const { return b_; }

  std::unique_ptr<HostProcess> ada, bea;

 private:
  static std::unique_ptr<HostProcess> program(TestNetwork& net, const std::string& host) {
    return std::make_unique<HostProcess>(net.program_environment(host), net.launcher(host));
  }
  static std::string start(HostProcess& program, const std::string& user) {
    const json reply = program.call("local_chat_start", {{"userId", user}, {"name", user}});
    // An error reply ends the run here; on success "ok" holds the public key as text, which the
    // directory entries need.
    if (!reply.contains("ok")) fail("local_chat_start: " + reply.dump());
    return reply["ok"];
  }

  std::string a_, b_;
};

void stage_file(Pair& pair, const std::string& id, const std::string& bytes) {
  if (!pair.ada->call_raw("local_chat_stage_file", bytes, {{"x-id", id}}).contains("ok")) fail("staging refused");
}

// Sends the file staged as `id` from ada to bea.
void send_file(Pair& pair, const std::string& id, const std::string& name) {
  const json sent =
      pair.ada->call("local_chat_send", {{"chat", "ub"},
                                         {"id", id},
                                         {"body", ""},
                                         {"replyTo", nullptr},
                                         {"file", {{"name", name}, {"mime", "application/octet-stream"}}}});
  if (!sent.contains("ok")) fail("local_chat_send: " + sent.dump());
}

// Sends a direct message from ada to bea and waits until ada hears it was
// delivered; its round trip in milliseconds.
double message_round_trip_ms(Pair& pair, const std::string& id) {
  const auto start = Clock::now();
  pair.ada->call("local_chat_send",
                 {{"chat", "ub"}, {"id", id}, {"body", "ping"}, {"replyTo", nullptr}, {"file", nullptr}});
  require_event(*pair.ada, "local-chat-delivered", id, 10s);
  return seconds_since(start) * 1000;
}

std::vector<double> local_chat_file_seconds(Pair& pair, const std::string& bytes) {
  std::vector<double> runs;
  for (int run = 0; run < kFileRuns; ++run) {
    const std::string id = "file-" + std::to_string(run);
    stage_file(pair, id, bytes);
    const auto start = Clock::now();
    send_file(pair, id, "big.bin");
    require_event(*pair.bea, "local-chat-file", {{"id", id}, {"state", "ready"}}, 120s);
    runs.push_back(seconds_since(start));
  }
  return runs;
}

std::vector<double> round_trip_ms(Pair& pair) {
  std::vector<double> trips;
  for (int i = 0; i < kMessages; ++i) {
    trips.push_back(message_round_trip_ms(pair, "m-" + std::to_string(i)));
    // The receiver's events are not read; keep its output pipe drained (a
    // wait shorter than 2 ms would round down to no wait at all).
    pair.bea->events().clear();
    while (pair.bea->next_line(2ms)) {
    }
  }
  return trips;
}

// Direct messages, one after another, while kBusyFiles files go the same
// way; only those that began before the last file was ready count.
std::vector<double> round_trip_under_load_ms(Pair& pair, const std::string& bytes) {
  std::vector<std::string> files;
  for (int i = 0; i < kBusyFiles; ++i) {
    files.push_back("busy-" + std::to_string(i));
    stage_file(pair, files.back(), bytes);
  }
  pair.bea->events().clear();
  for (const std::string& id : files) send_file(pair, id, "busy.bin");
  int ready = 0;
  const auto count_ready = [&](const json& line) {
    if (line.value("event", "") == "local-chat-file" && line["payload"].value("state", "") == "ready") ++ready;
  };
  std::vector<double> trips;
  const auto began = Clock::now();
  for (int i = 0; ready < kBusyFiles; ++i) {
    const double trip = message_round_trip_ms(pair, "busy-m-" + std::to_string(i));
    for (const json& line : pair.bea->events()) count_ready(line);
    pair.bea->events().clear();
    while (auto line = pair.bea->next_line(2ms)) count_ready(*line);
    if (ready < kBusyFiles) trips.push_back(trip);
    if (seconds_since(began) > 120) fail("the files under load did not arrive");
  }
  if (trips.empty()) fail("no message went while the files moved");
  return trips;
}

std::optional<std::string> sshd_path() {
  const char* named = std::getenv("TALLOWIN_BENCH_SSHD");
  // An empty variable counts as unset. A path that does not exist gives nothing, and the report
  // then leaves scp out.
  const std::string path = named && *named ? named : "/usr/sbin/sshd";
  if (std::filesystem::exists(path)) return path;
  return std::nullopt;
}

// scp of `file` from host a to host b, sshd listening on b's bridge address
// only; a private key pair and host key made for this run.
std::optional<std::vector<double>> scp_seconds(TestNetwork& net, const Pair& pair, const std::filesystem::path& file) {
  const auto sshd = sshd_path();
  if (!sshd) return std::nullopt;
  const auto dir = net.folder(pair.host_b()) / "ssh";
  std::filesystem::create_directories(dir);
  // sshd's privilege separation needs its empty directory.
  std::filesystem::create_directories("/run/sshd");
  const std::string d = dir.string();
  if (std::system(("ssh-keygen -q -t ed25519 -N '' -f '" + d + "/host_key' && ssh-keygen -q -t ed25519 -N '' -f '" + d +
                   "/client_key' && cp '" + d + "/client_key.pub' '" + d + "/authorized_keys'")
                      .c_str()) != 0)
    fail("ssh-keygen failed");
  std::ofstream(dir / "sshd_config") << "ListenAddress 10.77.0.2\nPort 2222\nHostKey " << d << "/host_key\n"
                                     << "AuthorizedKeysFile " << d << "/authorized_keys\n"
                                     << "PermitRootLogin prohibit-password\nPasswordAuthentication no\n"
                                     << "UsePAM no\nStrictModes no\nPidFile none\n"
                                     << "Ciphers chacha20-poly1305@openssh.com\n";
  const std::string daemon = "ip netns exec " + pair.host_b() + " " + *sshd + " -D -e -f '" + d + "/sshd_config' 2>'" +
                             d + "/sshd.log' & echo $!";
  FILE* started = popen(daemon.c_str(), "r");
  struct Daemon {
    int pid = 0;
    ~Daemon() {
      if (pid > 0) ::kill(pid, SIGTERM);
    }
  } sshd_process;
  if (std::fscanf(started, "%d", &sshd_process.pid) != 1) sshd_process.pid = 0;
  pclose(started);

  const std::string copy =
      "ip netns exec " + pair.host_a() + " scp -O -q -i '" + d +
      "/client_key' -o BatchMode=yes -o StrictHostKeyChecking=no -o UserKnownHostsFile=/dev/null " +
      "-c chacha20-poly1305@openssh.com -P 2222 '" + file.string() + "' root@10.77.0.2:'" + d + "/copy.bin'";
  // The daemon may take a moment to listen.
  for (int i = 0; i < 50 && std::system((copy + " 2>/dev/null").c_str()) != 0; ++i) std::this_thread::sleep_for(100ms);
  std::vector<double> runs;
  for (int run = 0; run < kFileRuns; ++run) {
    const auto start = Clock::now();
    if (std::system(copy.c_str()) != 0) fail("scp failed; see " + d + "/sshd.log");
    runs.push_back(seconds_since(start));
  }
  return runs;
}

void run() {
  TestNetwork net;
  Pair pair(net);

  std::string bytes(kFileBytes, '\0');
  std::mt19937 random(11);
  for (char& c : bytes) c = static_cast<char>(random());
  const auto file = net.folder(pair.host_a()) / "big.bin";
  std::ofstream(file, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));

  const double megabytes = kFileBytes / 1e6;
  const double ours = median(local_chat_file_seconds(pair, bytes));
  const auto scp = scp_seconds(net, pair, file);
  std::printf("Local chat over a namespace bridge, %d runs each, medians\n", kFileRuns);
  if (scp) {
    const double theirs = median(*scp);
    std::printf(
        "25 MB file, send to ready     Tallowin %.2f s (%.0f MB/s)   scp %.2f s (%.0f MB/s)   "
        "throughput ratio %.2f (goal >= 2, and >= 100 MB/s)\n",
        ours, megabytes / ours, theirs, megabytes / theirs, theirs / ours);
  } else {
    std::printf(
        "25 MB file, send to ready     Tallowin %.2f s (%.0f MB/s)   scp: no sshd here "
        "(set TALLOWIN_BENCH_SSHD)   (goal >= 100 MB/s)\n",
        ours, megabytes / ours);
  }
  const auto trips = round_trip_ms(pair);
  std::printf("direct message round trip     p50 %.2f ms   p99 %.2f ms over %d messages (goal: p99 < 5 ms)\n",
              percentile(trips, 0.5), percentile(trips, 0.99), kMessages);
  const auto busy = round_trip_under_load_ms(pair, bytes);
  std::printf("... while %d files move       p50 %.2f ms   p99 %.2f ms over %zu messages (goal: p99 < 5 ms)\n",
              kBusyFiles, percentile(busy, 0.5), percentile(busy, 0.99), busy.size());
}

}  // namespace

int main() {
  if (!tallowin::localchat::testing::can_make_networks()) {
    std::printf("Local chat network benchmark skipped: it needs network namespaces (root).\n");
    // Skipping counts as success, so a machine without the needed rights does not report a
    // failure.
    return 0;
  }
  // Catching here makes sure the stack is unwound, and so the destructors run; an uncaught
  // exception may end the process without that.
  try {
    run();
  } catch (const std::exception& e) {
    std::fprintf(stderr, "local chat network benchmark: %s\n", e.what());
    return 1;
  }
  return 0;
}
