// The local chat commands through the headless host, on the loopback only.
#include <gtest/gtest.h>

#include <regex>

#include <sqlite3.h>

#include "core/tests/support/host_process.h"
#include "localchat/tests/temp_folder.h"

namespace tallowin::localchat {
namespace {

using nlohmann::json;
using tallowin::testing::HostProcess;

// The folder is declared before the host because the host's environment takes its path. Members
// are destroyed in reverse, so the host goes before the folder object does.
class LocalChatCommands : public ::testing::Test {
 protected:
  testing::TempFolder folder_;
  HostProcess host_{{{"XDG_DATA_HOME", folder_.path().string()}, {"TALLOWIN_LOCAL_CHAT_INTERFACES", "lo"}}};
};

// Runs the same list of calls before a start and after a stop, so both ways of having no instance
// give the same error.
TEST_F(LocalChatCommands, NeedARunningInstanceExceptStartAndStop) {
  // The arguments have the shape a running instance would be given, so the error can be put down
  // to the missing instance.
  const std::pair<const char*, json> commands[] = {
      {"local_chat_set_directory", {{"entries", json::array()}}},
      {"local_chat_peers", json::object()},
      {"local_chat_avatars", json::object()},
      {"local_chat_chats", json::object()},
      {"local_chat_messages", {{"chat", "room"}}},
      {"local_chat_send", {{"chat", "room"}, {"id", "m1"}, {"body", "hi"}, {"replyTo", nullptr}, {"file", nullptr}}},
      {"local_chat_set_idle", {{"idle", true}}},
      {"local_chat_typing", {{"chat", "room"}, {"typing", true}}},
      {"local_chat_mark_read", {{"chat", "u-2"}}},
      {"local_chat_delete_messages", {{"ids", json::array()}}},
      {"local_chat_clear", {{"chat", "room"}}},
      {"local_chat_auto_delete", {{"chat", "room"}}},
      {"local_chat_set_auto_delete", {{"chat", "room"}, {"hours", 2}}},
      {"local_chat_set_pinned", {{"id", "m1"}, {"pinned", false}}},
      {"local_chat_file", {{"id", "m1"}}},
      {"local_chat_save_file", {{"id", "m1"}}},
  };
  // Stopping with nothing running succeeds and answers null. The reply's id is 1 because this is
  // the host's first call.
  EXPECT_EQ(host_.call("local_chat_stop"), (json{{"id", 1}, {"ok", nullptr}}));
  for (const auto& [name, args] : commands)
    EXPECT_EQ(host_.call(name, args).value("err", ""), "Local chat is not running.") << name;
  const json started = host_.call("local_chat_start", {{"userId", "u-1"}, {"name", " Ada "}});
  // The answer is 32 bytes written as 64 lowercase hex digits. A failed start has no "ok", so
  // value() gives an empty string, which the pattern refuses.
  EXPECT_TRUE(std::regex_match(started.value("ok", ""), std::regex("[0-9a-f]{64}"))) << started;
  EXPECT_EQ(host_.call("local_chat_peers")["ok"], json::array());
  host_.call("local_chat_stop");
  // A stop has to take the instance away fully: a command that still reached it would answer "ok"
  // here.
  for (const auto& [name, args] : commands)
    EXPECT_EQ(host_.call(name, args).value("err", ""), "Local chat is not running.") << name;
  // Staging checks that local chat runs before it looks at the body.
  EXPECT_EQ(host_.call_raw("local_chat_stage_file", "x", {{"x-id", "m1"}}).value("err", ""),
            "Local chat is not running.");
  // Without an id the answer is still the same, so the running check comes before the id check as
  // well.
  EXPECT_EQ(host_.call_raw("local_chat_stage_file", "x", {}).value("err", ""), "Local chat is not running.");
  EXPECT_EQ(host_.call("local_chat_stage_file", {{"id", "m1"}}).value("err", ""), "Local chat is not running.");
  // Start has its own check: the space and the exclamation mark make the account id invalid.
  EXPECT_EQ(host_.call("local_chat_start", {{"userId", "not valid!"}, {"name", "x"}}).value("err", ""),
            "That account id is not valid.");
}

// One running instance serves all the cases, and each staging uses its own id so that none depends
// on another.
TEST_F(LocalChatCommands, StagingChecksTheIdTheBodyAndTheSize) {
  host_.call("local_chat_start", {{"userId", "u-1"}, {"name", "Ada"}});
  // 26214400 is 25 * 1024 * 1024. A body of just that size is accepted, and one byte more is
  // refused.
  EXPECT_TRUE(host_.call_raw("local_chat_stage_file", std::string(26214400, 'a'), {{"x-id", "m1"}}).contains("ok"));
  EXPECT_EQ(host_.call_raw("local_chat_stage_file", std::string(26214401, 'a'), {{"x-id", "m2"}}).value("err", ""),
            "Files can be up to 25 MB.");
  EXPECT_EQ(host_.call_raw("local_chat_stage_file", "x", {{"x-id", "m 3"}}).value("err", ""),
            "That message id is not valid.");
  // A missing id header gets the same error as a malformed one.
  EXPECT_EQ(host_.call_raw("local_chat_stage_file", "x", {}).value("err", ""), "That message id is not valid.");
  // A plain call carries JSON arguments but no raw body, so the complaint is about the file and
  // not the id.
  EXPECT_EQ(host_.call("local_chat_stage_file", {{"id", "m4"}}).value("err", ""), "No file was sent.");
  host_.call("local_chat_stop");
}

// Ages two of three messages in the database, then shortens the chat's time and checks that only
// the unpinned old one goes.
TEST_F(LocalChatCommands, RetentionHoursPinsAndExpiry) {
  host_.call("local_chat_start", {{"userId", "u-1"}, {"name", "Ada"}});
  auto send = [&](const std::string& id) {
    return host_.call("local_chat_send",
                      {{"chat", "room"}, {"id", id}, {"body", "hi"}, {"replyTo", nullptr}, {"file", nullptr}});
  };
  for (const char* id : {"old", "pinned", "fresh"}) ASSERT_TRUE(send(id).contains("ok"));
  // The id counts calls: the start was 1 and the three sends 2 to 4, so this is 5.
  EXPECT_EQ(host_.call("local_chat_set_pinned", {{"id", "pinned"}, {"pinned", true}}),
            (json{{"id", 5}, {"ok", nullptr}}));
  EXPECT_EQ(host_.call("local_chat_set_pinned", {{"id", "gone"}, {"pinned", true}}).value("err", ""),
            "That message is no longer on this computer.");
  // Nothing has set a time for the room yet, so 24 hours is the default.
  EXPECT_EQ(host_.call("local_chat_auto_delete", {{"chat", "room"}})["ok"], 24);

  // Two of the messages were stored two hours ago.
  sqlite3* db = nullptr;
  // The test opens the host's own database while the host runs, since waiting for messages to age
  // would take hours.
  ASSERT_EQ(sqlite3_open((folder_.path() / "com.brackwen.tallowin/local-chat/u-1/chat.db").c_str(), &db), SQLITE_OK);
  // Times are in milliseconds: 7200000 is 2 * 3600 * 1000. "fresh" keeps its real time, so it
  // stays under every limit tried below.
  ASSERT_EQ(sqlite3_exec(db, "UPDATE messages SET stored_at = stored_at - 7200000 WHERE id IN ('old', 'pinned')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);

  // The order matters. The first two are refused, 8760 hours (365 * 24) is the longest allowed and
  // spares a two-hour-old message, and only the last, 1 hour, makes "old" expire. An empty string
  // means no error.
  const std::pair<json, std::string> settings[] = {
      {{{"chat", "not a chat"}, {"hours", 2}}, "That chat is not valid."},
      {{{"chat", "room"}, {"hours", 8761}}, "Choose a time between 1 hour and 1 year, or keep messages."},
      {{{"chat", "room"}, {"hours", 8760}}, ""},
      {{{"chat", "room"}, {"hours", 1}}, ""},
  };
  for (const auto& [args, error] : settings)
    EXPECT_EQ(host_.call("local_chat_set_auto_delete", args).value("err", ""), error) << args;
  EXPECT_EQ(host_.call("local_chat_auto_delete", {{"chat", "room"}})["ok"], 1);
  // The shorter time took effect at once.
  bool expired = false;
  // The payload must be just ["old"]. An event that also named "pinned" or "fresh" would not
  // match.
  for (const json& line : host_.events())
    expired = expired || (line["event"] == "local-chat-expired" && line["payload"] == json::array({"old"}));
  EXPECT_TRUE(expired);
  const json messages = host_.call("local_chat_messages", {{"chat", "room"}});
  json left = json::array();
  for (const json& message : messages["ok"]) left.push_back(message["id"]);
  // "pinned" is as old as the message that went, so only its pin can have kept it.
  EXPECT_EQ(left, json::array({"pinned", "fresh"}));
  // An empty list of ids is a valid request, not an error.
  EXPECT_TRUE(host_.call("local_chat_delete_messages", {{"ids", json::array()}}).contains("ok"));
  host_.call("local_chat_stop");
}

// Gives the directory entries that differ in one point each, then one it must refuse as a whole.
TEST_F(LocalChatCommands, DirectoryAndPictures) {
  host_.call("local_chat_start", {{"userId", "u-1"}, {"name", "Ada"}});
  const std::string key_b(64, 'b'), key_c(64, 'c');
  // u-2 appears twice with different keys, and the later picture is the one expected. u-3 has no
  // picture, and u-4's is left out because its address is plain http.
  json entries = json::array({
      {{"userId", "u-2"}, {"publicKey", key_b}, {"name", "Bea"}, {"avatarUrl", "https://p/a.png"}},
      {{"userId", "u-2"}, {"publicKey", key_c}, {"name", "Bea"}, {"avatarUrl", "https://p/b.png"}},
      {{"userId", "u-3"}, {"publicKey", key_c}, {"name", "Cy"}, {"avatarUrl", nullptr}},
      {{"userId", "u-4"}, {"publicKey", key_b}, {"name", "Di"}, {"avatarUrl", "http://plain/x.png"}},
  });
  EXPECT_TRUE(host_.call("local_chat_set_directory", {{"entries", entries}}).contains("ok"));
  EXPECT_EQ(host_.call("local_chat_avatars")["ok"], (json{{"u-2", "https://p/b.png"}}));
  // Being in the directory does not make someone a peer; nobody has connected here.
  EXPECT_EQ(host_.call("local_chat_peers")["ok"], json::array());

  // This entry has no publicKey. The test asks only for some error, not for its wording.
  json bad = json::array({{{"userId", "u-2"}, {"name", "Bea"}}});
  EXPECT_FALSE(host_.call("local_chat_set_directory", {{"entries", bad}}).value("err", "").empty());
  EXPECT_EQ(host_.call("local_chat_avatars")["ok"], (json{{"u-2", "https://p/b.png"}}))
      << "a refused directory leaves the old one";
  host_.call("local_chat_stop");
}

}  // namespace
}  // namespace tallowin::localchat
