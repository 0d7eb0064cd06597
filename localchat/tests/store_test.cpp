/*
 * Tests the SQLite chat store on a real database in a temporary folder: how its schema grows,
 * which messages it accepts, and what its lists, flags, expiry and directory give back. The
 * fixture opens one store per test and hands it a clock that reads now_ms_, so a test moves time
 * by changing that number. The schema tests work without the fixture and look at the tables
 * through a second SQLite connection. A boolean result from the store mostly tells whether
 * something changed, and is separate from the error that ok() reports.
 */
#include "localchat/store/chat_store.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <fstream>
#include <string>
#include <vector>

#include "localchat/store/schema.h"
#include "localchat/tests/temp_folder.h"

namespace tallowin::localchat {
namespace {

using testing::TempFolder;

constexpr std::int64_t kHourMs = 3600000;
constexpr std::string_view kOwnId = "me";

class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override { store_ = open_store(); }

  std::unique_ptr<ChatStore> open_store() {
    auto store = ChatStore::open(folder_.path(), [this] { return now_ms_; });
    EXPECT_TRUE(store.ok()) << store.error();
    return std::move(store).value();
  }

  static NewMessage message(std::string id, std::string chat, std::string sender, std::int64_t sent_at,
                            std::string body = "hello") {
    NewMessage m;
    m.id = std::move(id);
    m.chat = std::move(chat);
    m.sender_id = sender;
    m.sender_name = sender + " name";
    m.body = std::move(body);
    m.sent_at = sent_at;
    return m;
  }

  void store(const NewMessage& m) {
    // ASSERT leaves only this helper, not the calling test. A false value means the id was already
    // stored or had been removed, so the helper is only for messages that must be new.
    auto r = store_->store_message(m);
    ASSERT_TRUE(r.ok()) << r.error();
    ASSERT_TRUE(r.value()) << m.id;
  }

  // The order of these members matters: store_ is destroyed first, while its folder and the number
  // its clock reads still exist.
  TempFolder folder_;
  std::int64_t now_ms_ = 1'700'000'000'000;
  std::unique_ptr<ChatStore> store_;
};

// Column names of a table, in order, read through a separate connection.
std::vector<std::string> columns_of(const std::filesystem::path& db_path, const std::string& table) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  std::vector<std::string> names;
  sqlite3_stmt* stmt = nullptr;
  const std::string sql = "PRAGMA table_info(" + table + ")";
  EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK);
  while (sqlite3_step(stmt) == SQLITE_ROW) {
    names.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 1)));
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return names;
}

void exec_sql(const std::filesystem::path& db_path, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(db_path.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  // googletest evaluates the streamed text only on failure, when SQLite has set error. After
  // success the pointer is null, which sqlite3_free() accepts.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << error;
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(StoreSchema, ScriptBeginsWithALineBreakAndCreatesTheFirstSchemaOnly) {
  ASSERT_FALSE(kSchemaScript.empty());
  EXPECT_EQ(kSchemaScript.front(), '\n');
  EXPECT_NE(kSchemaScript.find("\n  delivered INTEGER NOT NULL DEFAULT 0\n);"), std::string::npos);
  // Later columns must stay out of the script: the next test builds its old store from it and
  // expects seven columns in messages.
  EXPECT_EQ(kSchemaScript.find("avatar_url"), std::string::npos);
}

TEST(StoreSchema, OldStoreGainsExactlyTheMissingColumnsOnce) {
  TempFolder folder;
  const auto db_path = folder.path() / "chat.db";
  // A store written by an older version: the first schema, one message.
  exec_sql(db_path, std::string(kSchemaScript) +
                        "INSERT INTO messages (id, chat, sender_id, sender_name, body, sent_at) "
                        "VALUES ('m1', 'room', 'u1', 'Una', 'old', 5);");
  ASSERT_EQ(columns_of(db_path, "messages").size(), 7u);

  const std::vector<std::string> expected_messages = {
      "id",        "chat",      "sender_id", "sender_name", "body",      "sent_at", "delivered", "reply_to",
      "file_name", "file_mime", "file_size", "file_state",  "file_path", "read",    "stored_at", "pinned"};
  const std::vector<std::string> expected_directory = {"user_id", "public_key", "name", "avatar_url"};
  // The first opening adds nine columns to the seven of messages; the second must find them and
  // add nothing, as SQLite refuses a column name that exists. Added columns go to the end, so the
  // expected order is also the order in which they were added.
  for (int opening = 1; opening <= 2; ++opening) {
    auto store = ChatStore::open(folder.path());
    ASSERT_TRUE(store.ok()) << store.error();
    EXPECT_EQ(columns_of(db_path, "messages"), expected_messages) << "opening " << opening;
    EXPECT_EQ(columns_of(db_path, "directory"), expected_directory) << "opening " << opening;

    auto old = store.value()->message("m1");
    ASSERT_TRUE(old.ok()) << old.error();
    ASSERT_TRUE(old->has_value());
    EXPECT_EQ((*old)->body, "old");
    EXPECT_FALSE((*old)->read);
    EXPECT_FALSE((*old)->pinned);
  }
}

TEST(StoreSchema, OpeningFailureCarriesTheDatabaseText) {
  TempFolder folder;
  // sqlite3_open() does not read the file yet, so the error only shows at the first access.
  // ChatStore::open() must therefore touch the database before it reports success.
  std::ofstream(folder.path() / "chat.db") << "this is not a database file, only some text....";
  auto store = ChatStore::open(folder.path());
  ASSERT_FALSE(store.ok());
  EXPECT_EQ(store.error(), "file is not a database");
}

TEST_F(StoreTest, DuplicatesAndRemovedIdsAreNotStored) {
  store(message("a", "room", "u1", 10));
  auto again = store_->store_message(message("a", "room", "u1", 10, "changed"));
  ASSERT_TRUE(again.ok());
  // A duplicate is a normal outcome, ok with the value false, and the first body stays in place.
  EXPECT_FALSE(again.value());
  EXPECT_EQ(store_->message("a").value()->body, "hello");

  ASSERT_TRUE(store_->delete_messages({"a"}).ok());
  // The id is remembered after deletion, so a message that a peer sends again does not come back.
  auto resent = store_->store_message(message("a", "room", "u1", 10));
  ASSERT_TRUE(resent.ok());
  EXPECT_FALSE(resent.value());
  EXPECT_FALSE(store_->message("a").value().has_value());
}

TEST_F(StoreTest, ChatListTakesTheNewestMessageOfEachChatAndNamesIt) {
  ASSERT_TRUE(store_->replace_directory({{"u1", std::string(64, 'a'), "Una (directory)", {}}}).ok());
  store(message("r1", "room", "u2", 100, "first"));
  store(message("r2", "room", "u1", 100, "second, same time"));  // stored later: newer
  store(message("d1", "u1", "u1", 50, "from Una"));
  store(message("d2", "u3", "u3", 70, "from Tom"));
  store(message("d3", "u3", std::string(kOwnId), 80, "to Tom"));
  // With an empty body, the list falls back to the file's name as the last text.
  NewMessage file_only = message("d4", "u4", std::string(kOwnId), 90, "");
  file_only.file_name = "notes.pdf";
  store(file_only);

  auto list = store_->chat_list();
  ASSERT_TRUE(list.ok()) << list.error();
  ASSERT_EQ(list->size(), 4u);
  struct Row {
    std::string chat, last_body;
    std::int64_t last_at;
    std::string name;
  };
  // Chats are ordered by their last time: 100, 90, 80, 50. The newest message of u3 is the own
  // one, yet the name comes from Tom's earlier message. For u1 the directory's name wins over "u1
  // name", and the room has none.
  const Row expected[] = {
      {"room", "second, same time", 100, ""},
      {"u4", "notes.pdf", 90, ""},      // a stranger who never wrote: no name
      {"u3", "to Tom", 80, "u3 name"},  // newest name the user sent under
      {"u1", "from Una", 50, "Una (directory)"},
  };
  for (std::size_t i = 0; i < list->size(); ++i) {
    const ChatSummary& got = list.value()[i];
    EXPECT_EQ(got.chat, expected[i].chat) << i;
    EXPECT_EQ(got.last_body, expected[i].last_body) << i;
    EXPECT_EQ(got.last_at, expected[i].last_at) << i;
    EXPECT_EQ(got.name, expected[i].name) << i;
  }
}

TEST_F(StoreTest, ChatMessagesAreOldestFirstWithInsertionOrderForEqualTimes) {
  // Stored as b, a, c with times 20, 10, 20, so insertion order alone would give the wrong list:
  // time decides first, and b stays ahead of c only because it was stored earlier.
  store(message("b", "room", "u1", 20));
  store(message("a", "room", "u1", 10));
  store(message("c", "room", "u1", 20));
  auto messages = store_->chat_messages("room");
  ASSERT_TRUE(messages.ok());
  std::vector<std::string> ids;
  for (const auto& m : messages.value()) ids.push_back(m.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "c"}));
}

TEST_F(StoreTest, AcknowledgementAndReadMarkFlags) {
  const std::string own(kOwnId);
  store(message("m1", "peer", own, 10));
  store(message("m2", "peer", own, 20));
  store(message("m3", "peer", own, 30));
  store(message("p1", "peer", "peer", 15));

  // True means the flag went from unset to set. The peer must match the message's chat, so nobody
  // can acknowledge a message sent to someone else.
  EXPECT_TRUE(store_->mark_delivered("m1", "peer", own).value());
  EXPECT_FALSE(store_->mark_delivered("m1", "peer", own).value()) << "not a new delivery";
  EXPECT_FALSE(store_->mark_delivered("m2", "other", own).value()) << "wrong peer";

  auto undelivered = store_->undelivered("peer", own);
  ASSERT_TRUE(undelivered.ok());
  ASSERT_EQ(undelivered->size(), 2u);
  EXPECT_EQ(undelivered.value()[0].id, "m2");

  // The limit is inclusive: m1 at 10 and m2 at 20 are marked, m3 at 30 is not. Reading implies
  // delivery, so m2 counts as delivered although it was never acknowledged. p1 at 15 is within the
  // range but was not sent by the own account.
  EXPECT_EQ(store_->mark_read("peer", own, 20).value(), 2);
  const auto m2 = store_->message("m2").value().value();
  EXPECT_TRUE(m2.read);
  EXPECT_TRUE(m2.delivered);
  const auto m3 = store_->message("m3").value().value();
  EXPECT_FALSE(m3.read);
  EXPECT_FALSE(m3.delivered);
  EXPECT_FALSE(store_->message("p1").value()->read) << "the peer's own message is untouched";

  // Only the peer's own messages count, so the answer is 15 from p1 and not 30 from m3. No read
  // mark exists until one is set, and a later one replaces it.
  EXPECT_EQ(store_->newest_from_peer("peer").value(), 15);
  EXPECT_FALSE(store_->newest_from_peer("nobody").value().has_value());
  EXPECT_FALSE(store_->read_mark("peer").value().has_value());
  ASSERT_TRUE(store_->set_read_mark("peer", 15).ok());
  ASSERT_TRUE(store_->set_read_mark("peer", 16).ok());
  EXPECT_EQ(store_->read_mark("peer").value(), 16);
}

TEST_F(StoreTest, RoomReplayIsOwnMessagesOfTheLastSevenDaysOldestFirst) {
  const std::string own(kOwnId);
  // The age of this message is exactly the window, and that of the next one is 1 ms less.
  store(message("too-old", "room", own, now_ms_ - kReplayWindowMs));
  store(message("just-in", "room", own, now_ms_ - kReplayWindowMs + 1));
  store(message("theirs", "room", "u1", now_ms_ - 10));
  store(message("direct", "u1", own, now_ms_ - 10));
  // These messages alone fill the limit, from now - 1000 for r0 to now - 801 for r199. They are
  // the newest own room messages, so just-in drops out despite its age.
  for (int i = 0; i < kReplayLimit; ++i) {
    store(message("r" + std::to_string(i), "room", own, now_ms_ - 1000 + i));
  }
  auto replay = store_->room_replay(own);
  ASSERT_TRUE(replay.ok()) << replay.error();
  ASSERT_EQ(replay->size(), static_cast<std::size_t>(kReplayLimit));
  EXPECT_EQ(replay->front().id, "r0") << "the newest 200, oldest first";
  EXPECT_EQ(replay->back().id, "r199");

  ASSERT_TRUE(store_->delete_messages(store_->chat_message_ids("room").value()).ok());
  store(message("again", "room", own, now_ms_ - 5));
  replay = store_->room_replay(own);
  ASSERT_EQ(replay->size(), 1u);
  EXPECT_EQ(replay->front().id, "again");
}

TEST_F(StoreTest, UnpinningRestartsTheRetentionClock) {
  const std::string own(kOwnId);
  store(message("old", "room", "u1", now_ms_));
  store(message("kept", "room", "u1", now_ms_));
  ASSERT_TRUE(store_->set_pinned("old", true).value());
  // Zero hours turns expiry off for this chat, so "forever" outlasts the week below.
  ASSERT_TRUE(store_->set_auto_delete_hours("u9", 0).ok());
  store(message("forever", "u9", "u9", now_ms_));
  store(message("waiting", "u2", own, now_ms_));  // own direct message, undelivered

  now_ms_ += 7 * 24 * kHourMs;  // a week later
  // Only "kept" goes: "old" is pinned, "forever" has no limit, and "waiting" is an own direct
  // message that its peer has not received yet.
  EXPECT_EQ(store_->delete_expired(own).value(), (std::vector<std::string>{"kept"}));

  ASSERT_TRUE(store_->set_pinned("old", false).value());
  // By now the message is a week old. Without a new start at the moment of unpinning, this call
  // would delete it at once.
  EXPECT_EQ(store_->delete_expired(own).value(), (std::vector<std::string>{}));
  // Exactly 24 hours after unpinning the message is still kept, and 1 ms later it expires, so the
  // age must be greater than the limit and not merely equal to it.
  now_ms_ += 24 * kHourMs;
  EXPECT_EQ(store_->delete_expired(own).value(), (std::vector<std::string>{}));
  now_ms_ += 1;
  EXPECT_EQ(store_->delete_expired(own).value(), (std::vector<std::string>{"old"}));
  EXPECT_FALSE(store_->store_message(message("old", "room", "u1", now_ms_)).value())
      << "an expired id is remembered as removed";

  // An unknown id gives false, not an error.
  EXPECT_FALSE(store_->set_pinned("gone", true).value());
  EXPECT_EQ(store_->auto_delete_hours("room").value(), kDefaultAutoDeleteHours);
  EXPECT_EQ(store_->auto_delete_hours("u9").value(), 0);
}

TEST_F(StoreTest, ReplyPreviewOnlyWhileTheAnsweredMessageIsStored) {
  // The preview of 250 characters is cut to 200.
  store(message("q", "room", "u1", 10, std::string(250, 'q')));
  NewMessage reply = message("a", "room", "u2", 20, "answer");
  reply.reply_to = "q";
  store(reply);

  auto with = store_->message("a").value().value();
  ASSERT_TRUE(with.reply_to.has_value());
  EXPECT_EQ(with.reply_to->sender_id, "u1");
  EXPECT_EQ(with.reply_to->body, std::string(200, 'q'));
  EXPECT_FALSE(with.reply_to->file_name.has_value());

  // The preview depends on the answered message still being there: once q is deleted the reply
  // itself remains, and its replyTo becomes null.
  ASSERT_TRUE(store_->delete_messages({"q"}).ok());
  auto json = to_json(store_->message("a").value().value());
  EXPECT_TRUE(json["replyTo"].is_null());
}

TEST_F(StoreTest, FileStatesAndPathStayInsideTheCore) {
  const std::string own(kOwnId);
  NewMessage incoming = message("f1", "room", "u1", 10, "");
  incoming.file_name = "a.txt";
  incoming.file_mime = "text/plain";
  incoming.file_size = 12;
  incoming.file_state = "waiting";
  store(incoming);
  NewMessage mine = message("f2", "u1", own, 11, "");
  mine.file_name = "b.txt";
  mine.file_state = "ready";
  mine.file_path = "/home/me/b.txt";
  store(mine);

  EXPECT_EQ(store_->waiting_files_from("u1").value(), (std::vector<std::string>{"f1"}));
  // A download is matched by id and sender together, so u2 cannot deliver the file that u1
  // announced.
  auto expected = store_->expected_download("f1", "u1").value();
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(expected->file_size, 12);
  EXPECT_FALSE(store_->expected_download("f1", "u2").value().has_value());

  // The path is handed out only for an own file in that peer's chat. f2 was sent to u1, so u2 gets
  // nothing even with the right id.
  EXPECT_EQ(store_->file_for_peer("f2", own, "u1").value(), "/home/me/b.txt");
  EXPECT_FALSE(store_->file_for_peer("f2", own, "u2").value().has_value()) << "not their chat";

  // Only the sender of a waiting file can have it marked as missing, and an unknown id changes
  // nothing.
  EXPECT_FALSE(store_->set_file_missing("f1", "u2").value());
  EXPECT_TRUE(store_->set_file_missing("f1", "u1").value());
  EXPECT_FALSE(store_->set_file_ready("nope", "/x").value());

  const auto json = to_json(store_->message("f2").value().value());
  // The type and size were never set and appear as an empty text and 0. The local path is left
  // out, so it does not reach whoever receives this JSON.
  EXPECT_EQ(json["file"], (Json{{"name", "b.txt"}, {"mime", ""}, {"size", 0}, {"state", "ready"}}));
  EXPECT_EQ(json.dump().find("/home/me"), std::string::npos);
}

TEST_F(StoreTest, DeletingRemovesOnlyFoldersNamedByValidIds) {
  const auto files = folder_.path() / "files";
  std::filesystem::create_directories(files / "m1");
  std::ofstream(files / "m1" / "part") << "x";
  std::filesystem::create_directories(folder_.path() / "keep");
  store(message("m1", "room", "u1", 10));
  // Joined to the files folder, this id would lead to files/../keep, which is the keep folder
  // beside it. The row is still deleted, but the folder must survive.
  store(message("../keep", "room", "u1", 10));

  ASSERT_TRUE(store_->delete_messages({"m1", "../keep"}).ok());
  EXPECT_FALSE(std::filesystem::exists(files / "m1"));
  EXPECT_TRUE(std::filesystem::exists(folder_.path() / "keep"));
  EXPECT_TRUE(store_->chat_messages("room").value().empty());
}

TEST_F(StoreTest, DirectoryIsReplacedCleanedAndChecked) {
  const std::string key_a(64, 'a'), key_b(64, 'b');
  const std::string long_name = "  " + std::string(120, 'n') + "\t";
  const std::string long_url = "https://x/" + std::string(991, 'p');  // 1001 bytes
  // The second entry repeats the first one's user and key, while the third gives the same user
  // another key, so u1 has two valid keys afterwards.
  ASSERT_TRUE(store_
                  ->replace_directory({
                      {"u1", key_a, long_name, "https://pics/u1.png"},
                      {"u1", key_a, "duplicate", "https://pics/other.png"},
                      {"u1", key_b, "Una laptop", "http://pics/u1.png"},
                      {"u2", key_a, "Two", "https://"},
                      {"u3", key_a, "Three", long_url},
                  })
                  .ok());
  EXPECT_TRUE(store_->is_known_peer("u1", key_a));
  EXPECT_TRUE(store_->is_known_peer("u1", key_b));
  EXPECT_FALSE(store_->is_known_peer("u2", key_b));

  store(message("d", "u1", "u1", 10));
  // The name lost its outer blanks and was then cut from 120 to 100 characters. The first entry's
  // name is shown, not that of the duplicate or the laptop.
  EXPECT_EQ(store_->chat_list().value().front().name, std::string(100, 'n'));
  EXPECT_EQ(store_->pictures().value(),
            (std::vector<std::pair<std::string, std::string>>{{"u1", "https://pics/u1.png"}, {"u2", "https://"}}));

  // An empty list is a valid directory and removes every earlier entry; nothing is merged.
  ASSERT_TRUE(store_->replace_directory({}).ok());
  EXPECT_FALSE(store_->is_known_peer("u1", key_a));
  EXPECT_TRUE(store_->pictures().value().empty());
}

TEST(StoreRecords, MessageJsonShape) {
  ChatMessage m;
  m.id = "a";
  m.chat = "room";
  m.sender_id = "u";
  m.sender_name = "U";
  m.body = "hi";
  m.sent_at = 5;
  m.delivered = true;
  // Compared as text, so the order of the fields is fixed as well as their names. An absent reply
  // or file is written as null and not left out.
  EXPECT_EQ(to_json(m).dump(), R"({"id":"a","chat":"room","senderId":"u","senderName":"U","body":"hi","sentAt":5,)"
                               R"("delivered":true,"read":false,"replyTo":null,"file":null,"pinned":false})");
}

}  // namespace
}  // namespace tallowin::localchat
