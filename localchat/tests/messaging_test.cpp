// The messaging engine and file transfer of one instance, met by hand-driven
// peers on the loopback.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>

#include "localchat/messaging/file_transfer.h"
#include "localchat/messaging/messaging.h"
#include "localchat/messaging/retention.h"
#include "localchat/tests/support/instance_fixture.h"
#include "localchat/tests/support/peer_frames.h"

namespace tallowin::localchat {
namespace {

using namespace std::chrono_literals;
using testing::base64;
using testing::bytes_of;
using testing::EventLog;
using testing::eventually;
using testing::next_of;
using testing::TestPeer;

// Each test begins with Ada's instance running and her events logged; the test then adds the peers
// it needs.
class Messaging : public testing::InstanceFixture {
 protected:
  void SetUp() override { ada_ = start("ua", "Ada", &events_); }

  // Builds a message that answers nothing; a test that needs a reply sets reply_to afterwards.
  OutgoingMessage message(std::string chat, std::string id, std::string body,
                          std::optional<OutgoingFile> file = std::nullopt) {
    return {std::move(chat), std::move(id), std::move(body), std::nullopt, std::move(file)};
  }

  EventLog& events_ = new_log();
  std::shared_ptr<Instance> ada_;
};

// The cases share one instance and run in order, so earlier sends count for later ones.
TEST_F(Messaging, SendChecksInTheirOrder) {
  // This letter takes two bytes in UTF-8. 4000 of them are 8000 bytes and still pass, which shows
  // that the limit counts characters.
  const std::string e_acute = "\xC3\xA9";
  std::string longest, too_long;
  for (int i = 0; i < 4000; ++i) longest += e_acute;
  too_long = longest + e_acute;
  // Only this id has a staged file, which is why "m6" below is told to add its file again.
  ASSERT_TRUE(stage_file(*ada_, "with-file", bytes_of("x")).ok());

  struct Case {
    OutgoingMessage message;
    std::string error;  // empty: sent
  };
  // Blank text is refused alone but allowed with a file. "ua" is Ada's own account, so it is no
  // valid chat, and the last case repeats the id that the third one sent.
  const Case cases[] = {
      {message("room", "m1", "   "), "Write a message first."},
      {message("room", "with-file", "   ", OutgoingFile{"a.txt", "text/plain"}), ""},
      {message("room", "m2", longest), ""},
      {message("room", "m3", too_long), "Messages can be up to 4000 characters."},
      {message("room", "bad id", "hi"), "That message id is not valid."},
      {message("ua", "m4", "hi"), "That chat is not valid."},
      {message("not a chat", "m5", "hi"), "That chat is not valid."},
      {message("room", "m6", "hi", OutgoingFile{"a.txt", "text/plain"}), "Add the file again."},
      {message("room", "m2", "again"), "That message was already sent."},
  };
  for (const Case& c : cases) {
    auto sent = send_message(*ada_, c.message);
    EXPECT_EQ(sent.ok() ? "" : sent.error(), c.error) << c.message.id;
  }
  auto with_file = ada_->store().message("with-file").value();
  ASSERT_TRUE(with_file && with_file->file);
  // The three spaces were trimmed before storing.
  EXPECT_EQ(with_file->body, "");
  // The sender holds the bytes already, so her copy never has to wait for them.
  EXPECT_EQ(with_file->file->state, "ready");
}

TEST_F(Messaging, APeerWithoutFilesGetsTheFileLine) {
  // This Hello does not list "files", so Ada must not offer Pia something she cannot fetch.
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"typing", "read"}});
  ASSERT_TRUE(stage_file(*ada_, "f1", bytes_of("data")).ok());
  ASSERT_TRUE(send_message(*ada_, message("room", "f1", "", OutgoingFile{"report.pdf", "application/pdf"})));
  auto frame = next_of<MessageFrame>(*pia);
  ASSERT_TRUE(frame);
  // The line stands in for the empty body and names the file, so the reader still learns that one
  // was sent.
  EXPECT_EQ(frame->body, "[File: report.pdf - update Tallowin to open it]");
  EXPECT_FALSE(frame->file);
  EXPECT_FALSE(frame->to) << "room messages go to no one in particular";
}

// The answered message is deleted before the reply can leave, so the link must be kept with the
// reply and not looked up at sending time.
TEST_F(Messaging, AResentReplyKeepsItsLinkAfterTheAnsweredMessageIsGone) {
  ASSERT_TRUE(send_message(*ada_, message("room", "r0", "question")));
  // The reply goes to "up", who is not connected yet, so it stays undelivered.
  OutgoingMessage reply = message("up", "d1", "answer");
  reply.reply_to = "r0";
  ASSERT_TRUE(send_message(*ada_, reply));
  ASSERT_TRUE(ada_->store().delete_messages({"r0"}).ok());

  // Pia connects later: the catch-up resends the undelivered reply.
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"typing", "read", "files"}});
  auto resent = next_of<MessageFrame>(*pia);
  ASSERT_TRUE(resent);
  EXPECT_EQ(resent->id, "d1");
  EXPECT_EQ(resent->reply_to, "r0");
}

// Covers a repeated copy, a copy that comes after deletion, and one meant for somebody else.
TEST_F(Messaging, ReceivedCopiesAreStoredOnceAndAlwaysAcknowledged) {
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"typing", "read", "files"}});
  const MessageFrame direct{"d1", "ua", "Pia", "hi Ada", 1000, std::nullopt, std::nullopt};
  // The second copy needs its acknowledgement as well: a sender whose first one was lost would
  // otherwise keep sending.
  for (int copy = 0; copy < 2; ++copy) {
    ASSERT_TRUE(pia->send_frame(direct));
    auto ack = next_of<AckFrame>(*pia);
    ASSERT_TRUE(ack);
    EXPECT_EQ(ack->id, "d1");
  }
  EXPECT_EQ(events_.payloads("local-chat-message").size(), 1u);

  ASSERT_TRUE(ada_->store().delete_messages({"d1"}).ok());
  // The id is remembered after the deletion, so the copy is acknowledged, which stops the
  // resending, but not stored again.
  ASSERT_TRUE(pia->send_frame(direct));
  ASSERT_TRUE(next_of<AckFrame>(*pia));
  EXPECT_FALSE(ada_->store().message("d1").value()) << "a deleted message never comes back";

  // Addressed to someone else: ignored, not acknowledged; room copies need no ack.
  ASSERT_TRUE(pia->send_frame(MessageFrame{"d2", "uc", "Pia", "not yours", 1000, {}, {}}));
  // Sent after "d2" on the same connection. Once "r1" is stored, "d2" has had its turn, so its
  // absence below means it was ignored and not merely late.
  ASSERT_TRUE(pia->send_frame(MessageFrame{"r1", std::nullopt, "Pia", "all", 1000, {}, {}}));
  ASSERT_TRUE(eventually([&] { return ada_->store().message("r1").value().has_value(); }));
  EXPECT_FALSE(ada_->store().message("d2").value());
}

// Another connection to an instance's chat.db that holds its write lock.
class WriteLock {
 public:
  // BEGIN IMMEDIATE takes the write lock at once; a plain BEGIN would take it only at the first
  // write, and the instance could get in before.
  explicit WriteLock(const std::filesystem::path& store) {
    EXPECT_EQ(sqlite3_open(store.c_str(), &db_), SQLITE_OK);
    sqlite3_busy_timeout(db_, 5000);  // the instance's own writes are short
    EXPECT_EQ(sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
  }
  // Closing without a release rolls back whatever was changed.
  ~WriteLock() { sqlite3_close(db_); }
  void exec(const char* sql) { EXPECT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  // Commits, so changes made through exec become visible to the instance only now. Call it once: a
  // second COMMIT has no transaction to end and would fail the test.
  void release() { exec("COMMIT"); }

 private:
  sqlite3* db_ = nullptr;
};

// An acknowledgement tells the sender to stop resending, so giving one for a message that was not
// stored would lose it.
TEST_F(Messaging, AMessageThatCouldNotBeStoredIsNotAcknowledged) {
  // Set before Bea starts. Frequent pings give the loop below a quick measure of time.
  timings_.keep_alive = 100ms;
  EventLog& events = new_log();
  auto bea = start("ub", "Bea", &events);
  // Both sessions use these keys, so Bea meets the same computer again and not a new one.
  const auto keys = noise::generate_keypair();
  ASSERT_TRUE(keys);
  const MessageFrame direct{"d1", "ub", "Pia", "hi Bea", 1000, std::nullopt, std::nullopt};
  {
    auto pia = connect_peer(*bea, HelloFrame{"up", "Pia", 1, false, {"typing"}}, nullptr, keys);
    // Taken after the connection is made and before the message is sent, so it is the storing of
    // "d1" that meets the lock.
    WriteLock lock(folder_.path() / "ub" / "local-chat" / "ub" / "chat.db");
    ASSERT_TRUE(pia->send_frame(direct));
    // Handled after the message, once the store has given up waiting.
    ASSERT_TRUE(pia->send_frame(TypingFrame{std::nullopt, true}));
    // The wait is long because the store first has to give up on the lock. The typing event then
    // proves that the message before it has been dealt with.
    ASSERT_TRUE(eventually([&] { return !events.payloads("local-chat-typing").empty(); }, 15s));
    lock.release();
    // Reads on until three pings have come, about 300 ms at this setting, so that a late
    // acknowledgement would be seen too. Other frames pass without being counted.
    for (int pings = 0; pings < 3;) {
      auto frame = pia->read_frame();
      ASSERT_TRUE(frame);
      EXPECT_FALSE(std::holds_alternative<AckFrame>(*frame)) << "acknowledged although not stored";
      pings += std::holds_alternative<PingFrame>(*frame);
    }
  }
  EXPECT_FALSE(bea->store().message("d1").value());

  // Pia's next session sends it again, as her catch-up does: stored once.
  auto pia = connect_peer(*bea, HelloFrame{"up", "Pia", 1, false, {"typing"}}, nullptr, keys);
  ASSERT_TRUE(pia->send_frame(direct));
  auto ack = next_of<AckFrame>(*pia);
  ASSERT_TRUE(ack);
  EXPECT_EQ(ack->id, "d1");
  // The failed first try must not have announced the message either, so there is one event in all.
  EXPECT_EQ(events.payloads("local-chat-message").size(), 1u);
  EXPECT_EQ(bea->store().chat_messages("up").value().size(), 1u);
}

// The sweep must judge a message by its state once it can write, not by what it saw before it had
// to wait.
TEST_F(Messaging, AMessagePinnedWhileTheSweepWaitsForTheStoreIsKept) {
  ASSERT_TRUE(send_message(*ada_, message("room", "old", "two days old")));
  const auto store = folder_.path() / "ua" / "local-chat" / "ua" / "chat.db";
  {
    // 172800000 ms is 48 hours, past the default of 24. The scope closes this connection before
    // the next lock is taken.
    WriteLock aging(store);
    aging.exec("UPDATE messages SET stored_at = stored_at - 172800000");
    aging.release();
  }
  // Locked before the thread starts, so the sweep cannot finish before the pin is written.
  WriteLock other(store);
  // The sweep finds the store locked by the other writer, which pins the
  // message before it lets go.
  std::thread sweep([&] { sweep_expired(*ada_); });
  // Gives the sweep time to reach the lock. The pin stays invisible to it until the commit in
  // release().
  std::this_thread::sleep_for(300ms);
  other.exec("UPDATE messages SET pinned = 1 WHERE id = 'old'");
  other.release();
  sweep.join();
  EXPECT_TRUE(ada_->store().message("old").value()) << "a pinned message was deleted";
  // No event may go out either, or the page would drop a message that is still stored.
  EXPECT_TRUE(events_.payloads("local-chat-expired").empty());
}

// Pia asks for one file from a chat with somebody else and for one from her own chat.
TEST_F(Messaging, FilesAreServedOnlyFromTheirOwnChat) {
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"files"}});
  // At 32768 bytes a piece, the size the next test uses, this makes three pieces, so offsets
  // beyond 0 get checked.
  const std::string content(70000, 'z');
  ASSERT_TRUE(stage_file(*ada_, "to-pia", bytes_of(content)).ok());
  ASSERT_TRUE(send_message(*ada_, message("up", "to-pia", "", OutgoingFile{"z.txt", "text/plain"})));
  ASSERT_TRUE(stage_file(*ada_, "to-cy", bytes_of("secret")).ok());
  ASSERT_TRUE(send_message(*ada_, message("uc", "to-cy", "", OutgoingFile{"s.txt", "text/plain"})));

  // The file is there, but it belongs to the chat with "uc", so Pia is told that it is missing.
  ASSERT_TRUE(pia->send_frame(FileRequestFrame{"to-cy"}));
  auto missing = next_of<FileMissingFrame>(*pia);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->id, "to-cy");

  ASSERT_TRUE(pia->send_frame(FileRequestFrame{"to-pia"}));
  std::string received;
  // Offsets count decoded bytes, not base64 characters, so the next one expected grows by the size
  // of the decoded piece.
  for (std::uint64_t expected_offset = 0; received.size() < content.size();) {
    auto chunk = next_of<FileChunkFrame>(*pia);
    ASSERT_TRUE(chunk);
    EXPECT_EQ(chunk->offset, expected_offset);
    const std::string piece = testing::unbase64(chunk->data);
    received += piece;
    expected_offset += piece.size();
  }
  EXPECT_EQ(received, content);
}

// A broken transfer must leave the file waiting, so that a later session can fetch it from the
// start.
TEST_F(Messaging, AGapInTheChunksWaitsForTheNextSession) {
  const auto keys = noise::generate_keypair();
  ASSERT_TRUE(keys);
  // Two pieces: 32768 bytes and the remaining 7232.
  const std::string content(40000, 'q');
  const MessageFrame with_file{
      "f1", std::nullopt, "Pia", "", 1000, std::nullopt, FileInfo{"q.bin", "application/octet-stream", content.size()}};
  {
    auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"files"}}, nullptr, keys);
    ASSERT_TRUE(pia->send_frame(with_file));
    // Ada asks for the file by herself as soon as the message announces it.
    ASSERT_TRUE(next_of<FileRequestFrame>(*pia));
    // A short first piece leaves a gap before the next: that one is ignored.
    ASSERT_TRUE(pia->send_frame(FileChunkFrame{"f1", 0, base64(content.substr(0, 16384))}));
    // The first piece ended at 16384 and this one starts at 32768, so the bytes between them are
    // missing.
    ASSERT_TRUE(pia->send_frame(FileChunkFrame{"f1", 32768, base64(content.substr(32768))}));
    ASSERT_TRUE(pia->send_frame(PingFrame{}));
  }
  // Pia's peer object is gone with the scope. The old session has to end before she connects again
  // with the same keys.
  ASSERT_TRUE(eventually([&] { return ada_->sessions().sessions().empty(); }));
  EXPECT_EQ(ada_->store().message("f1").value()->file->state, "waiting");

  // The next session asks for the whole file again.
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"files"}}, nullptr, keys);
  // Pia has not sent the message again: the request comes from the waiting file in Ada's store.
  auto request = next_of<FileRequestFrame>(*pia);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, "f1");
  ASSERT_TRUE(pia->send_frame(FileChunkFrame{"f1", 0, base64(content.substr(0, 32768))}));
  ASSERT_TRUE(pia->send_frame(FileChunkFrame{"f1", 32768, base64(content.substr(32768))}));
  ASSERT_TRUE(eventually([&] { return !events_.payloads("local-chat-file").empty(); }));
  // The first file event is "ready", so the broken attempt did not report anything to the page.
  EXPECT_EQ(events_.payloads("local-chat-file")[0], (nlohmann::json{{"id", "f1"}, {"state", "ready"}}));
  EXPECT_EQ(read_local_file(*ada_, "f1").value(), bytes_of(content));
}

// With a size of 0 there is no piece whose arrival could complete the file, so it must be ready
// when the message is stored.
TEST_F(Messaging, AnEmptyFileIsCompleteAtOnce) {
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"files"}});
  ASSERT_TRUE(pia->send_frame(
      MessageFrame{"e1", std::nullopt, "Pia", "", 1000, std::nullopt, FileInfo{"empty.txt", "text/plain", 0}}));
  ASSERT_TRUE(eventually([&] { return !events_.payloads("local-chat-file").empty(); }));
  EXPECT_EQ(events_.payloads("local-chat-file")[0], (nlohmann::json{{"id", "e1"}, {"state", "ready"}}));
  // The message event says "ready" already, so the page never shows this file as waiting.
  EXPECT_EQ(events_.payloads("local-chat-message").at(0)["file"]["state"], "ready");
  EXPECT_EQ(read_local_file(*ada_, "e1").value(), Bytes{});
}

// A second computer of the same account shares its messages, but its typing and read signals are
// not passed on as if from somebody else.
TEST_F(Messaging, FramesFromTheOwnAccountElsewhere) {
  // The Hello names Ada's own account, "ua", which is what sets this peer apart from the others in
  // these tests.
  auto other_computer = connect_peer(*ada_, HelloFrame{"ua", "Ada", 1, false, {"typing", "read", "files"}});
  ASSERT_TRUE(other_computer->send_frame(MessageFrame{"r1", std::nullopt, "Ada", "from my laptop", 1000, {}, {}}));
  ASSERT_TRUE(other_computer->send_frame(TypingFrame{std::nullopt, true}));
  ASSERT_TRUE(other_computer->send_frame(ReadFrame{5000}));
  ASSERT_TRUE(eventually([&] { return !events_.payloads("local-chat-message").empty(); }));
  EXPECT_EQ(events_.payloads("local-chat-message")[0]["senderId"], "ua");
  // The two signals were sent after the message, and something that should not happen cannot be
  // awaited, so they get a moment to show up.
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(events_.payloads("local-chat-typing").empty());
  EXPECT_TRUE(events_.payloads("local-chat-read").empty());
  EXPECT_TRUE(ada_->peers().empty()) << "the own account is no peer";
}

}  // namespace
}  // namespace tallowin::localchat
