// The recording commands through the headless host, on real files.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "core/tests/support/host_process.h"

namespace tallowin::capture {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::HostProcess;

// Gives each test its own home folder, named after the process and the test, and starts the host
// with HOME pointing there, so recordings land in a folder the test can inspect and throw away.
class CaptureCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home_ = fs::temp_directory_path() / ("capture-test-" + std::to_string(getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears what an earlier run with the same process number may have left.
    fs::remove_all(home_);
    fs::create_directories(home_);
    folder_ = home_ / "Videos" / "Tallowin";
  }
  void TearDown() override {
    // The mount has to go before the folder can be removed; MNT_DETACH works even while a file in
    // it is still open.
    if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    fs::remove_all(home_);
  }
  std::unique_ptr<HostProcess> host() {
    return std::make_unique<HostProcess>(
        std::map<std::string, std::string>{{"HOME", home_.string()}, {"XDG_CONFIG_HOME", (home_ / "config").string()}});
  }
  // Folds both kinds of reply into one string, so a test can compare a name or an error with a
  // single check.
  static std::string begin(HostProcess& h, const std::string& name, const std::string& ext = "webm") {
    json reply = h.call("capture_begin", {{"name", name}, {"ext", ext}});
    return reply.contains("ok") ? reply["ok"].get<std::string>() : "error: " + reply["err"].get<std::string>();
  }
  static json write(HostProcess& h, const std::string& name, const std::string& bytes) {
    // The name travels as a header because the body is the raw bytes.
    return h.call_raw("capture_write", bytes, {{"x-name", name}});
  }

  fs::path home_;
  fs::path folder_;
  bool mounted_ = false;
};

TEST_F(CaptureCommandsTest, BeginCleansAndNumbersNames) {
  auto h = host();
  EXPECT_EQ(h->call("capture_folder")["ok"], folder_.string());
  // Colon and slash are dropped, then the outer spaces, then the dots that were inside them.
  EXPECT_EQ(begin(*h, "  ..Meeting: 5/6..  "), "Meeting 56.webm");
  // Cleans to the same base as before, whose file now exists, so the number 2 is used.
  EXPECT_EQ(begin(*h, "Meeting: 5/6"), "Meeting 56 (2).webm");
  // Nothing but reserved characters, so the fallback name is used.
  EXPECT_EQ(begin(*h, "?*?*"), "Recording.webm");
  EXPECT_EQ(begin(*h, "x", "mkv"), "error: Tallowin cannot save that kind of recording.");
  // Kinds must match exactly, in lower case.
  EXPECT_EQ(begin(*h, "x", "MP4"), "error: Tallowin cannot save that kind of recording.");
  EXPECT_TRUE(fs::exists(folder_ / "Meeting 56 (2).webm"));
}

TEST_F(CaptureCommandsTest, WritesPiecesInOrderUntilFinished) {
  auto h = host();
  const std::string name = begin(*h, "Take");
  EXPECT_EQ(write(*h, name, "abc")["ok"], nullptr);
  EXPECT_EQ(write(*h, name, "def")["ok"], nullptr);
  EXPECT_EQ(h->call_raw("capture_write", "x", {})["err"], "Missing recording name.");
  // A name outside ASCII in the header gets the same answer as no header.
  EXPECT_EQ(write(*h, "Tåke.webm", "x")["err"], "Missing recording name.");
  // An ordinary JSON call carries no raw body.
  EXPECT_EQ(h->call("capture_write", {{"name", name}})["err"], "Expected the recording's bytes.");
  EXPECT_EQ(h->call("capture_list")["ok"], json::array()) << "a recording being made is not listed";
  EXPECT_EQ(h->call("capture_delete", {{"name", name}})["err"], "That recording is still being made.");

  json finished = h->call("capture_finish", {{"name", name}})["ok"];
  EXPECT_EQ(finished["name"], "Take.webm");
  EXPECT_EQ(finished["size"], 6);
  // Tells milliseconds from seconds: a present-day time in seconds is about 1.7 thousand million,
  // far below this bound.
  EXPECT_GT(finished["modified"].get<std::uint64_t>(), 1700000000000u);
  // Looks at the raw text because parsing into `json` sorts the keys, which would hide the order
  // they were sent in.
  EXPECT_NE(h->last_reply_text().find(R"(,"ok":{"name":"Take.webm","size":6,"modified":)"), std::string::npos);
  EXPECT_EQ(write(*h, name, "late")["err"], "That recording is not open.");
  EXPECT_EQ(h->call("capture_finish", {{"name", name}})["err"], "That recording is not open.");

  std::ifstream in(folder_ / name);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "abcdef");
  EXPECT_EQ(h->call("capture_list")["ok"].size(), 1u);
  EXPECT_EQ(h->call("capture_delete", {{"name", name}})["ok"], nullptr);
  EXPECT_FALSE(fs::exists(folder_ / name));
}

TEST_F(CaptureCommandsTest, ListsAnyCaseButActsOnlyOnOwnNames) {
  fs::create_directories(folder_);
  // Put there by the test itself, as a user might copy files into the folder.
  std::ofstream(folder_ / "Clip.MP4") << "1234";
  std::ofstream(folder_ / "notes.txt") << "x";
  auto h = host();
  json list = h->call("capture_list")["ok"];
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0]["name"], "Clip.MP4");
  EXPECT_EQ(list[0]["size"], 4);
  for (const char* cmd : {"capture_open", "capture_reveal", "capture_delete"})
    EXPECT_EQ(h->call(cmd, {{"name", "Clip.MP4"}})["err"], "That is not a Tallowin recording.") << cmd;
  // Without a name the command succeeds, so only a name that is given gets checked.
  EXPECT_EQ(h->call("capture_reveal")["ok"], nullptr);
  EXPECT_TRUE(fs::exists(folder_ / "Clip.MP4"));
}

TEST_F(CaptureCommandsTest, OverlongNameIsWrittenButRefusedAtFinish) {
  auto h = host();
  // 120 + 5 bytes for ".webm" make 125, within the 128 allowed. The second copy adds " (2)", 4
  // bytes more, and at 129 is one over.
  const std::string base(120, 'a');
  ASSERT_EQ(begin(*h, base), base + ".webm");
  const std::string second = begin(*h, base);
  ASSERT_EQ(second, base + " (2).webm");
  EXPECT_EQ(write(*h, second, "data")["ok"], nullptr);
  // The refusal comes after the file was closed and taken out of the map, which the next call
  // shows.
  EXPECT_EQ(h->call("capture_finish", {{"name", second}})["err"], "That is not a Tallowin recording.");
  // Closed all the same: it now shows in the list like any other.
  EXPECT_EQ(h->call("capture_finish", {{"name", second}})["err"], "That recording is not open.");
}

TEST_F(CaptureCommandsTest, FullDiskKeepsTheRecordingOpenAndWhatWasWritten) {
  fs::create_directories(folder_);
  // A tiny file system of its own lets the disk fill up without touching the real one.
  if (mount("tmpfs", folder_.c_str(), "tmpfs", 0, "size=64k") != 0) GTEST_SKIP() << "needs root to mount a tmpfs";
  mounted_ = true;
  auto h = host();
  const std::string name = begin(*h, "Big");
  // One piece of 40 KiB fits into 64 KiB; two make 80 KiB, so the second write runs out of space.
  const std::string piece(40 * 1024, 'x');
  EXPECT_EQ(write(*h, name, piece)["ok"], nullptr);
  EXPECT_EQ(write(*h, name, piece)["err"], "Could not save the recording: No space left on device. Is the disk full?");
  json finished = h->call("capture_finish", {{"name", name}})["ok"];
  // Part of the second piece may have been written before the error, so the size is at least one
  // piece, not exactly one.
  EXPECT_GE(finished["size"].get<std::uint64_t>(), piece.size());
  EXPECT_EQ(finished["size"].get<std::uint64_t>(), fs::file_size(folder_ / name));
}

}  // namespace
}  // namespace tallowin::capture
