// The local chat commands through the headless host, on the loopback only.
#include <gtest/gtest.h>

#include <regex>

#include "support/host_process.h"
#include "temp_folder.h"

namespace tallowin::localchat {
namespace {

using nlohmann::json;
using tallowin::testing::HostProcess;

class LocalChatCommands : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  HostProcess host_{{{"XDG_DATA_HOME", folder_.path().string()},
                     {"TALLOWIN_LOCAL_CHAT_INTERFACES", "lo"}}};
};

TEST_F(LocalChatCommands, NeedARunningInstanceExceptStartAndStop) {
  const std::pair<const char*, json> commands[] = {
      {"local_chat_set_directory", {{"entries", json::array()}}},
      {"local_chat_peers", json::object()},
      {"local_chat_avatars", json::object()},
  };
  EXPECT_EQ(host_.call("local_chat_stop"), (json{{"id", 1}, {"ok", nullptr}}));
  for (const auto& [name, args] : commands)
    EXPECT_EQ(host_.call(name, args).value("err", ""), "Local chat is not running.") << name;
  const json started = host_.call("local_chat_start", {{"userId", "u-1"}, {"name", " Ada "}});
  EXPECT_TRUE(std::regex_match(started.value("ok", ""), std::regex("[0-9a-f]{64}"))) << started;
  for (const auto& [name, args] : commands) EXPECT_TRUE(host_.call(name, args).contains("ok")) << name;
  host_.call("local_chat_stop");
  for (const auto& [name, args] : commands)
    EXPECT_EQ(host_.call(name, args).value("err", ""), "Local chat is not running.") << name;
  EXPECT_EQ(host_.call("local_chat_start", {{"userId", "not valid!"}, {"name", "x"}}).value("err", ""),
            "That account id is not valid.");
}

TEST_F(LocalChatCommands, DirectoryAndPictures) {
  host_.call("local_chat_start", {{"userId", "u-1"}, {"name", "Ada"}});
  const std::string key_b(64, 'b'), key_c(64, 'c');
  json entries = json::array({
      {{"userId", "u-2"}, {"publicKey", key_b}, {"name", "Bea"}, {"avatarUrl", "https://p/a.png"}},
      {{"userId", "u-2"}, {"publicKey", key_c}, {"name", "Bea"}, {"avatarUrl", "https://p/b.png"}},
      {{"userId", "u-3"}, {"publicKey", key_c}, {"name", "Cy"}, {"avatarUrl", nullptr}},
      {{"userId", "u-4"}, {"publicKey", key_b}, {"name", "Di"}, {"avatarUrl", "http://plain/x.png"}},
  });
  EXPECT_TRUE(host_.call("local_chat_set_directory", {{"entries", entries}}).contains("ok"));
  EXPECT_EQ(host_.call("local_chat_avatars")["ok"], (json{{"u-2", "https://p/b.png"}}));
  EXPECT_EQ(host_.call("local_chat_peers")["ok"], json::array());

  json bad = json::array({{{"userId", "u-2"}, {"name", "Bea"}}});
  EXPECT_FALSE(host_.call("local_chat_set_directory", {{"entries", bad}}).value("err", "").empty());
  EXPECT_EQ(host_.call("local_chat_avatars")["ok"], (json{{"u-2", "https://p/b.png"}}))
      << "a refused directory leaves the old one";
  host_.call("local_chat_stop");
}

}  // namespace
}  // namespace tallowin::localchat
