// Speaker capture through the headless host, against a private sound server
// that the test starts with a null sink, plays a tone into, and stops again.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/base64.h"
#include "core/tests/support/host_process.h"

// POSIX leaves it to the program to declare this variable.
extern char** environ;

namespace tallowin::capture {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace std::chrono_literals;

// Starts a program found through PATH with extra environment entries and its output discarded;
// returns its process number, or -1 if it could not be started.
pid_t spawn(const std::vector<std::string>& args, const std::map<std::string, std::string>& env) {
  std::vector<std::string> entries;
  for (char** e = environ; *e; ++e) entries.emplace_back(*e);
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  // The pointers refer into `entries` and `copy`, so they are taken only once those vectors are
  // full: growing a vector would move its strings. Both lists must end in a null pointer.
  std::vector<char*> envp, argv;
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> copy = args;
  for (auto& a : copy) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  // posix_spawnp returns its error number directly. Setting -1 gives end() and running() a value
  // they recognise as no process.
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void end(pid_t pid) {
  // Needed for a failed spawn: kill with -1 would signal every process the user may signal.
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  // Waits until the process is really gone, so its folder can be removed and no zombie stays
  // behind.
  waitpid(pid, nullptr, 0);
}

// A private sound server, with or without a sink named "speakers".
class SoundServer {
 public:
  explicit SoundServer(bool with_sink) {
    // The two kinds of server get different folders, so tests in one process don't share a socket.
    folder_ = fs::temp_directory_path() / ("sound-" + std::to_string(getpid()) + (with_sink ? "-sink" : "-none"));
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    socket_ = folder_ / "native";
    // With -n the default start-up script is skipped, so only the modules named here are loaded
    // and no other sink appears.
    std::vector<std::string> args = {"pulseaudio",
                                     "-n",
                                     "--daemonize=no",
                                     "--exit-idle-time=-1",
                                     "--use-pid-file=no",
                                     "--disable-shm=yes",
                                     "--log-target=stderr",
                                     "-L",
                                     "module-native-protocol-unix auth-anonymous=1 socket=" + socket_.string()};
    // A null sink discards what is played into it, but its monitor source still delivers the
    // sound, so the test needs no audio hardware.
    if (with_sink) {
      args.push_back("-L");
      args.push_back("module-null-sink sink_name=speakers rate=48000 channels=2 format=s16le");
    }
    pid_ = spawn(args, env());
    // The server needs a moment to create its socket; this waits up to 100 × 50 ms = 5 s, and
    // running() tells whether it came.
    for (int i = 0; i < 100 && !fs::exists(socket_); ++i) std::this_thread::sleep_for(50ms);
  }
  ~SoundServer() {
    end(pid_);
    fs::remove_all(folder_);
  }
  bool running() const { return pid_ > 0 && fs::exists(socket_); }
  // Used for the server, the player and the host alike, so that all of them are given the same
  // socket and private folders.
  std::map<std::string, std::string> env() const {
    return {{"PULSE_SERVER", "unix:" + socket_.string()},
            {"HOME", folder_.string()},
            {"XDG_RUNTIME_DIR", folder_.string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"PULSE_RUNTIME_PATH", (folder_ / "run").string()}};
  }
  // Plays a 440 Hz tone for a few seconds; returns the player's process.
  pid_t play_tone() const {
    const fs::path tone = folder_ / "tone.raw";
    std::ofstream out(tone, std::ios::binary);
    // 48000 × 6 = 288000 frames, six seconds of sound. Each frame is the same 16-bit value written
    // twice, for left and right.
    for (int i = 0; i < 48000 * 6; ++i) {
      // The peak of 12000 is about 0.37 of the 16-bit full scale, well above the 0.1 the test
      // listens for.
      const auto v = static_cast<std::int16_t>(12000 * std::sin(2 * M_PI * 440 * i / 48000.0));
      out.write(reinterpret_cast<const char*>(&v), 2).write(reinterpret_cast<const char*>(&v), 2);
    }
    // Flushes the buffered samples before the player opens the file.
    out.close();
    return spawn(
        {"pacat", "--playback", "--device=speakers", "--format=s16le", "--rate=48000", "--channels=2", tone.string()},
        env());
  }

 private:
  fs::path folder_;
  fs::path socket_;
  pid_t pid_ = -1;
};

// Turns one channel line back into float samples, and checks on the way that its payload is valid
// Base64.
std::vector<float> decode(const json& line) {
  const auto bytes = decode_base64_strict(line["raw"].get<std::string>());
  EXPECT_TRUE(bytes) << "Base64 text";
  // EXPECT_TRUE records the failure but goes on, so the empty result must be caught before it is
  // used.
  if (!bytes) return {};
  std::vector<float> samples(bytes->size() / sizeof(float));
  // Copied rather than cast, since the decoded bytes need not be aligned for floats.
  std::memcpy(samples.data(), bytes->data(), samples.size() * sizeof(float));
  // A stereo frame is two floats of 4 bytes each.
  EXPECT_EQ(bytes->size() % 8, 0u) << "whole stereo frames";
  return samples;
}

TEST(SpeakerCapture, StreamsWhatTheSpeakersPlay) {
  SoundServer server(true);
  ASSERT_TRUE(server.running()) << "could not start a sound server";
  const pid_t player = server.play_tone();
  testing::HostProcess host(server.env());
  EXPECT_EQ(host.call("capture_speaker_stop")["ok"], nullptr) << "nothing running yet";
  ASSERT_EQ(host.call("capture_speaker_start", {{"channel", "__CHANNEL__:1"}})["ok"], (json{{"sampleRate", 48000}}));

  float loudest = 0;
  // Silence may come first, while the player is still starting, so this reads until the tone is
  // heard or 10 s have passed.
  for (auto deadline = std::chrono::steady_clock::now() + 10s;
       loudest < 0.1f && std::chrono::steady_clock::now() < deadline;) {
    auto line = host.next_line(1s);
    // A timeout gives no line, and lines without a channel are not audio.
    if (!line || !line->contains("channel")) continue;
    EXPECT_EQ((*line)["channel"], "__CHANNEL__:1");
    for (float s : decode(*line)) loudest = std::max(loudest, std::abs(s));
  }
  EXPECT_GT(loudest, 0.1f) << "the tone should come through";

  // A second start replaces the first: its channel falls silent.
  ASSERT_EQ(host.call("capture_speaker_start", {{"channel", "__CHANNEL__:2"}})["ok"], (json{{"sampleRate", 48000}}));
  // Messages the first capture had already handed over may still arrive.
  for (auto settle = std::chrono::steady_clock::now() + 500ms; std::chrono::steady_clock::now() < settle;)
    host.next_line(100ms);
  // Lines are counted by channel: the new one must deliver while the old one stays at zero.
  int second = 0, first = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 1500ms; std::chrono::steady_clock::now() < deadline;) {
    auto line = host.next_line(200ms);
    if (line && line->contains("channel")) ((*line)["channel"] == "__CHANNEL__:2" ? second : first)++;
  }
  EXPECT_GT(second, 0);
  EXPECT_EQ(first, 0);

  // The page closes the channel without stopping: the capture ends all the same.
  ASSERT_EQ(host.call("channel_close", {{"channel", "__CHANNEL__:2"}})["ok"], nullptr);
  // Leaves time for messages already under way and for the capture thread to notice that its sends
  // are refused.
  for (auto settle = std::chrono::steady_clock::now() + 500ms; std::chrono::steady_clock::now() < settle;)
    host.next_line(100ms);
  int after_close = 0;
  for (auto deadline = std::chrono::steady_clock::now() + 1000ms; std::chrono::steady_clock::now() < deadline;) {
    auto line = host.next_line(200ms);
    if (line && line->contains("channel")) ++after_close;
  }
  EXPECT_EQ(after_close, 0);
  // The slot still holds the capture whose thread has ended. The first stop empties it, the second
  // finds nothing, and both succeed.
  EXPECT_EQ(host.call("capture_speaker_stop")["ok"], nullptr);
  EXPECT_EQ(host.call("capture_speaker_stop")["ok"], nullptr);
  end(player);
}

TEST(SpeakerCapture, WithoutSpeakersTheStartFailsAndNothingRuns) {
  // The server runs but has no sink, so the failure comes from the missing speakers and not from a
  // missing server.
  SoundServer server(false);
  ASSERT_TRUE(server.running()) << "could not start a sound server";
  testing::HostProcess host(server.env());
  EXPECT_EQ(host.call("capture_speaker_start", {{"channel", "__CHANNEL__:1"}})["err"],
            "No speakers or headphones were found.");
  // There are still no speakers here, yet the reply is about the argument, so the channel is
  // checked before any audio is opened.
  EXPECT_EQ(host.call("capture_speaker_start", {{"channel", "not a channel"}})["err"],
            "The argument channel of the command capture_speaker_start must be a channel.");
  // The failed start left the slot empty, and stopping with nothing running succeeds.
  EXPECT_EQ(host.call("capture_speaker_stop")["ok"], nullptr);
}

}  // namespace
}  // namespace tallowin::capture
