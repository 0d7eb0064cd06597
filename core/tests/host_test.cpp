// The headless host end to end: the real binary over its line protocol.
#include <gtest/gtest.h>

#include "core/tests/support/host_process.h"

namespace tallowin {
namespace {

using nlohmann::json;
using testing::HostProcess;

TEST(Host, AnswersInOrderWithResultsAndFailures) {
  HostProcess host(std::map<std::string, std::string>{{"DISPLAY", ""}});
  // Without a display the session cannot tell the idle time.
  EXPECT_EQ(host.call("idle_seconds"), (json{{"id", 1}, {"ok", nullptr}}));
  // Ids count up with each call, failed ones included: this is 2, the refused link below takes 3,
  // and the accepted link is answered with 4.
  EXPECT_EQ(host.call("IDLE_SECONDS"), (json{{"id", 2}, {"err", "Tallowin has no command named \"IDLE_SECONDS\"."}}));
  EXPECT_EQ(host.call("plugin:opener|open_url", {{"url", "javascript:alert(1)"}})["err"],
            "Tallowin opens only web and e-mail links.");
  EXPECT_EQ(host.call("plugin:opener|open_url", {{"url", "https://example.org"}}), (json{{"id", 4}, {"ok", nullptr}}));
  EXPECT_EQ(host.call("plugin:opener|open_url", json::object())["err"],
            "The command plugin:opener|open_url needs the argument url.");
  // Refused requests do not affect the exit status.
  EXPECT_EQ(host.finish(), 0);
}

// Lines go to one host as raw text, so each request writes its own id. The host has to survive
// every bad line and still answer the next.
TEST(Host, RejectsLinesThatAreNotRequests) {
  HostProcess host;
  EXPECT_EQ(host.send_line("not json")["err"], "The request is not a JSON object.");
  EXPECT_EQ(host.send_line(R"({"id":1,"args":{}})")["err"], "The request has no command name.");
  EXPECT_EQ(host.send_line(R"({"id":2,"cmd":"idle_seconds","body":"%%%"})")["err"],
            "The request body must be Base64 text.");
  // This body is valid Base64, so it passes the check that stopped the line above and fails later,
  // because the command accepts only an object. The reply still carries the request's id.
  EXPECT_EQ(host.send_line(R"({"id":3,"cmd":"idle_seconds","body":"AAE="})"),
            (json{{"id", 3}, {"err", "The command idle_seconds takes an object of arguments."}}));
  EXPECT_EQ(host.finish(), 0);
}

TEST(Host, QuitAppAnswersAndEndsTheHost) {
  HostProcess host;
  EXPECT_EQ(host.call("quit_app"), (json{{"id", 1}, {"ok", nullptr}}));
  // The answer has to arrive before the process ends, and quitting by command gives the same
  // status 0 as finishing normally.
  EXPECT_EQ(host.finish(), 0);
}

}  // namespace
}  // namespace tallowin
