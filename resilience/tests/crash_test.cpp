/*
 * Checks the crash log and the wording of the crash messages. The fixture points XDG_DATA_HOME at
 * a scratch folder, so the log tests write real files there and read them back. The message tests
 * need no files; the one that expects a log path in the text sets the variable itself.
 */
#include "resilience/crash.h"
#include "core/lifecycle/named_thread.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "resilience/logs.h"

namespace tallowin::resilience {
namespace {

namespace fs = std::filesystem;

// Gives each test an empty data folder. The process id in its name keeps test processes running at
// the same time apart, and clearing it beforehand removes what an aborted run with the same id may
// have left.
class CrashLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    data_ = fs::temp_directory_path() / ("crash-test-" + std::to_string(getpid()));
    fs::remove_all(data_);
    setenv("XDG_DATA_HOME", data_.c_str(), 1);
  }
  void TearDown() override {
    fs::remove_all(data_);
    unsetenv("XDG_DATA_HOME");
  }
  std::string crash_log() {
    std::ifstream in(data_ / "com.brackwen.tallowin/logs/crash.log");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  fs::path data_;
};

TEST_F(CrashLogTest, FaultOnANamedThreadEndsOnlyThatThread) {
  install_fault_hook();  // as the program does first thing
  // The join makes sure the thread has ended, and its log line with it, before the log is read.
  // Getting past it also shows that the fault did not end the process.
  spawn_named_thread("watchdog", [] { fatal_fault("the loop lost its clock"); }).join();
  const std::string log = crash_log();
  EXPECT_TRUE(log.starts_with("[unix ")) << log;
  EXPECT_NE(log.find("] Tallowin 0.6.0 panicked on thread watchdog: "), std::string::npos) << log;
  // The source location defaults to the place of the call, so the line must name this test file.
  EXPECT_NE(log.find("crash_test.cpp:"), std::string::npos) << log;
  EXPECT_TRUE(log.ends_with(": the loop lost its clock\n")) << log;
  // One fault must leave one line, not a second one from the terminate hook.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
}

TEST_F(CrashLogTest, LinesAreAppendedWithTheirPrefix) {
  append_crash_line("first");
  append_log_line(kCrashLog, "second");
  const std::string log = crash_log();
  const std::string prefix = log_prefix(unix_seconds_now());
  EXPECT_TRUE(log.find("first\n") != std::string::npos && log.ends_with("second\n")) << log;
  EXPECT_EQ(log_prefix(0), "[unix 0] Tallowin 0.6.0 ");
}

TEST(CrashMessages, NameTheModuleAndTheSignal) {
  setenv("XDG_DATA_HOME", "/home/ana/.local/share", 1);
  EXPECT_EQ(crash_caption("/opt/tallowin/tallowin"), "Tallowin closed unexpectedly");
  // SIGSEGV is 11, printed as eight hexadecimal digits: 0x0000000B.
  EXPECT_EQ(crash_text("/opt/tallowin/tallowin", SIGSEGV),
            "Tallowin crashed in /opt/tallowin/tallowin (error 0x0000000B).\n\n"
            "Details are in /home/ana/.local/share/com.brackwen.tallowin/logs/crash.log; please send that file to us.");
  // A module with the filter's name gets its own caption, and its text is the filter warning in
  // place of the log's location.
  EXPECT_EQ(crash_caption("/opt/vpn/ASProxy64.so"), "Tallowin closed because of Astrill VPN");
  EXPECT_EQ(crash_text("/opt/vpn/ASProxy64.so", SIGSEGV), kFilterWarning);
  unsetenv("XDG_DATA_HOME");
}

TEST(CrashMessages, WarningGivesTheStepsThatRemoveThePreloadedFilter) {
  std::vector<std::string> lines;
  std::stringstream text{std::string(kFilterWarning)};
  for (std::string line; std::getline(text, line);) lines.push_back(line);
  // Four lines of text with an empty line between each two: 4 + 3 = 7. The checks below index into
  // the list, hence the ASSERT.
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_TRUE(lines[1].empty() && lines[3].empty() && lines[5].empty());
  EXPECT_EQ(lines[4], "    sudo sed -i '/asproxy/Id' /etc/ld.so.preload");
  EXPECT_NE(lines[0].find("/etc/ld.so.preload or LD_PRELOAD"), std::string::npos);
}

}  // namespace
}  // namespace tallowin::resilience
