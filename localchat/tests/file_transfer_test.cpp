// Files between an instance and hand-driven peers on the loopback: what the
// author serves and at what cost, and how a receiver fetches from the
// computers of one colleague.
#include <gtest/gtest.h>

#include <fstream>

#include "localchat/messaging/file_transfer.h"
#include "localchat/messaging/messaging.h"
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

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  // Linux gives this line as, for example, "VmRSS:    5120 kB". The substring drops the six
  // characters of the label, stoull skips the blanks and stops before the unit, and 5120 * 1024
  // gives 5242880 bytes. Without such a line the result is 0.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

// Starts one instance, Ada, as the side under test; the peers are driven frame by frame from the
// tests. What Ada does is seen through the frames a peer gets, her event log and her store.
class FileTransfer : public testing::InstanceFixture {
 protected:
  void SetUp() override { ada_ = start("ua", "Ada", &events_); }

  // The content is staged under the id the message will carry, and before the message is sent, so
  // that the two can be matched. A failed ASSERT leaves just this helper, not the test that called
  // it.
  void send_file(const std::string& chat, const std::string& id, const std::string& content) {
    ASSERT_TRUE(stage_file(*ada_, id, bytes_of(content)).ok());
    auto sent =
        send_message(*ada_, {chat, id, "", std::nullopt, OutgoingFile{id + ".bin", "application/octet-stream"}});
    ASSERT_TRUE(sent.ok()) << sent.error();
  }

  // Set when the fixture is constructed, thus before SetUp() hands its address to the instance.
  EventLog& events_ = new_log();
  std::shared_ptr<Instance> ada_;
};

TEST_F(FileTransfer, AnEmptyFileTravelsAsOneEmptyChunk) {
  send_file("room", "e1", "");
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"files"}});
  ASSERT_TRUE(pia->send_frame(FileRequestFrame{"e1"}));
  auto chunk = next_of<FileChunkFrame>(*pia);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, (FileChunkFrame{"e1", 0, ""}));

  // Such a chunk from its author completes an empty file still waiting.
  NewMessage waiting{"e2", "room", "up", "Pia", "", 1000, true};
  // The message goes straight into the store, as if Pia ("up") had offered the file earlier. Ada
  // has sent no request for it in this test, so the chunk alone must be enough to complete it.
  waiting.file_name = "empty.txt";
  waiting.file_size = 0;
  waiting.file_state = "waiting";
  ASSERT_TRUE(ada_->store().store_message(waiting).value());
  ASSERT_TRUE(pia->send_frame(FileChunkFrame{"e2", 0, ""}));
  // The frame is handled apart from this thread, so the test has to wait; the wait also makes sure
  // that there is an entry [0] to read.
  ASSERT_TRUE(eventually([&] { return !events_.payloads("local-chat-file").empty(); }));
  EXPECT_EQ(events_.payloads("local-chat-file")[0], (nlohmann::json{{"id", "e2"}, {"state", "ready"}}));
  EXPECT_EQ(read_local_file(*ada_, "e2").value(), Bytes{});
}

TEST_F(FileTransfer, APeerThatAsksAgainAndDoesNotReadCannotGrowOurMemory) {
  send_file("room", "big", std::string(kMaxFileBytes, 'x'));
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"typing", "files"}});
  // Taken after the file is staged and the peer connected, so that neither counts as growth.
  const std::size_t before = resident_bytes();
  // Nothing is read from the connection yet. If each request queued the whole file, up to fifty
  // copies of it would pile up in memory.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(pia->send_frame(FileRequestFrame{"big"}));
  // Handled after the requests.
  ASSERT_TRUE(pia->send_frame(TypingFrame{std::nullopt, true}));
  ASSERT_TRUE(eventually([&] { return !events_.payloads("local-chat-typing").empty(); }, 30s));
  // Handling the requests is not the end of the sending, so this leaves some time for buffers to
  // fill before the second measurement.
  std::this_thread::sleep_for(300ms);
  const std::size_t after = resident_bytes();
  // The subtraction in the text is reached only when the check fails, and then `after` is the
  // larger, so the unsigned difference does not wrap.
  EXPECT_LT(after, before + 64 * 1024 * 1024) << "grew by " << (after - before) / (1024 * 1024) << " MiB";

  // Read at last, the file arrives once, whole and in order.
  std::uint64_t next_offset = 0;
  // The expected offset grows by the decoded size, not by the length of the Base64 text. A gap, a
  // repeat or a chunk out of order therefore fails at the first wrong offset.
  while (next_offset < kMaxFileBytes) {
    auto chunk = next_of<FileChunkFrame>(*pia);
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->offset, next_offset);
    next_offset += testing::unbase64(chunk->data).size();
  }
  // Nothing more of it follows: the requests made while it was being sent
  // did not start it again.
  int chunks_after = 0;
  // Each message marks a point in the stream: all frames up to it are read and the chunks among
  // them counted. The second one also catches chunks that were queued behind the first.
  for (const char* id : {"after-1", "after-2"}) {
    ASSERT_TRUE(send_message(*ada_, {"room", id, "after the file", std::nullopt, std::nullopt}));
    for (;;) {
      auto frame = pia->read_frame();
      ASSERT_TRUE(frame);
      chunks_after += std::holds_alternative<FileChunkFrame>(*frame);
      if (auto* message = std::get_if<MessageFrame>(&*frame); message && message->id == id) break;
    }
  }
  EXPECT_EQ(chunks_after, 0);
}

// Pia with two computers, both connected to Ada.
class TwoComputers : public FileTransfer {
 protected:
  // The base class comes first, since connecting needs the running instance in ada_.
  void SetUp() override {
    FileTransfer::SetUp();
    first_ = connect_computer();
    second_ = connect_computer();
  }

  // Both connections say they are user "up", while sessions are looked up by the key of the peer.
  // That makes them two computers of one person.
  std::unique_ptr<TestPeer> connect_computer() {
    auto peer = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"typing", "files"}});
    // Admitted before the next one replaces the directory entry.
    EXPECT_TRUE(eventually([&] { return ada_->sessions().contains(peer->key_text()); }));
    return peer;
  }

  // Waits until Ada has handled everything `peer` sent so far.
  void handled(TestPeer& peer) {
    // Counted before the frame goes out; counted afterwards, the new event might already be
    // included and the wait would run out. This relies on the frames of one peer being handled in
    // order and says nothing about frames from the other computer.
    const std::size_t seen = events_.payloads("local-chat-typing").size();
    ASSERT_TRUE(peer.send_frame(TypingFrame{std::nullopt, true}));
    ASSERT_TRUE(eventually([&] { return events_.payloads("local-chat-typing").size() > seen; }));
  }

  // Expects the message to be stored already and to carry a file, so call it after the offer has
  // been handled.
  std::string file_state(const std::string& id) { return ada_->store().message(id).value()->file->state; }

  // Without a recipient the offer goes to the room, and the body is empty because the file is all
  // there is to say.
  static MessageFrame offer(const std::string& id, std::uint64_t size) {
    return {id, std::nullopt, "Pia", "", 1000, std::nullopt, FileInfo{id + ".bin", "application/octet-stream", size}};
  }

  std::unique_ptr<TestPeer> first_, second_;
};

TEST_F(TwoComputers, OneDownloadPerFileAtATime) {
  // Different letters, so the stored content tells whose chunks were taken. Each content is two
  // chunks of 32768 bytes.
  const std::string from_first(65536, 'a'), from_second(65536, 'b');
  ASSERT_TRUE(first_->send_frame(offer("f1", from_first.size())));
  ASSERT_TRUE(next_of<FileRequestFrame>(*first_));
  // Both computers send the file at once; the one that began owns the download.
  ASSERT_TRUE(first_->send_frame(FileChunkFrame{"f1", 0, base64(from_first.substr(0, 32768))}));
  // Ada must have taken this chunk before the other computer sends its own, or it would be open
  // which of them began the download.
  handled(*first_);
  ASSERT_TRUE(second_->send_frame(FileChunkFrame{"f1", 0, base64(from_second.substr(0, 32768))}));
  handled(*second_);
  // The last two chunks travel on separate connections and may be handled in either order; the
  // result must be the same.
  ASSERT_TRUE(first_->send_frame(FileChunkFrame{"f1", 32768, base64(from_first.substr(32768))}));
  ASSERT_TRUE(second_->send_frame(FileChunkFrame{"f1", 32768, base64(from_second.substr(32768))}));
  ASSERT_TRUE(eventually([&] { return !events_.payloads("local-chat-file").empty(); }));
  // Lets the second computer's last chunk be handled before the events are compared, so that a
  // second "ready" caused by it would be seen. The list is exact: a file of 64 KiB reports no
  // progress on its way.
  handled(*second_);
  EXPECT_EQ(events_.payloads("local-chat-file"), (std::vector<nlohmann::json>{{{"id", "f1"}, {"state", "ready"}}}));
  EXPECT_EQ(read_local_file(*ada_, "f1").value(), bytes_of(from_first));
}

TEST_F(TwoComputers, AFileOnItsWayTellsHowMuchHasCome) {
  constexpr std::size_t kChunk = 32768, kSize = 1024 * 1024;
  const std::string content(kSize, 'p');
  ASSERT_TRUE(first_->send_frame(offer("p1", kSize)));
  ASSERT_TRUE(next_of<FileRequestFrame>(*first_));
  // Sends 32 chunks. Every eighth one reaches a step, as 8 * 32768 = 262144; the last of them
  // reports "ready" instead of a fourth progress event.
  for (std::size_t offset = 0; offset < kSize; offset += kChunk)
    ASSERT_TRUE(first_->send_frame(FileChunkFrame{"p1", offset, base64(content.substr(offset, kChunk))}));
  ASSERT_TRUE(eventually([&] { return events_.payloads("local-chat-file").size() == 4; }));
  // A quarter at a time (256 KiB steps of a 1 MiB file), then the whole of it as ready.
  EXPECT_EQ(events_.payloads("local-chat-file"), (std::vector<nlohmann::json>{
                                                     {{"id", "p1"}, {"state", "waiting"}, {"received", 262144}},
                                                     {{"id", "p1"}, {"state", "waiting"}, {"received", 524288}},
                                                     {{"id", "p1"}, {"state", "waiting"}, {"received", 786432}},
                                                     {{"id", "p1"}, {"state", "ready"}},
                                                 }));
}

TEST_F(TwoComputers, AFileIsMissingOnlyOnceEveryComputerOfItsAuthorLacksIt) {
  ASSERT_TRUE(first_->send_frame(offer("f2", 10)));
  ASSERT_TRUE(next_of<FileRequestFrame>(*first_));
  // The computer that was not asked answers first. Its answer changes nothing that could be waited
  // for, hence the call to handled() before the state is checked.
  ASSERT_TRUE(second_->send_frame(FileMissingFrame{"f2"}));
  handled(*second_);
  EXPECT_EQ(file_state("f2"), "waiting") << "the first computer has it";
  ASSERT_TRUE(first_->send_frame(FileChunkFrame{"f2", 0, base64("0123456789")}));
  ASSERT_TRUE(eventually([&] { return file_state("f2") == "ready"; }));

  ASSERT_TRUE(first_->send_frame(offer("f3", 10)));
  ASSERT_TRUE(next_of<FileRequestFrame>(*first_));
  // Now the computer that made the offer lacks the file. The state must stay "waiting", because
  // the second one has not answered yet.
  ASSERT_TRUE(first_->send_frame(FileMissingFrame{"f3"}));
  handled(*first_);
  EXPECT_EQ(file_state("f3"), "waiting");
  ASSERT_TRUE(second_->send_frame(FileMissingFrame{"f3"}));
  ASSERT_TRUE(eventually([&] { return file_state("f3") == "missing"; }));
  // The last event, since f2 has already left a "ready" in the log.
  EXPECT_EQ(events_.payloads("local-chat-file").back(), (nlohmann::json{{"id", "f3"}, {"state", "missing"}}));

  // Offered again, it is fetched again.
  ASSERT_TRUE(first_->send_frame(offer("f3", 10)));
  // The request for the first offer of f3 was read above, so the one found here must come from the
  // new offer.
  auto request = next_of<FileRequestFrame>(*first_);
  ASSERT_TRUE(request);
  EXPECT_EQ(request->id, "f3");
  EXPECT_EQ(file_state("f3"), "waiting");
  // Ten bytes, the size offered, so this single chunk completes the file and shows that the
  // earlier "missing" answers no longer count.
  ASSERT_TRUE(first_->send_frame(FileChunkFrame{"f3", 0, base64("0123456789")}));
  EXPECT_TRUE(eventually([&] { return file_state("f3") == "ready"; }));
}

}  // namespace
}  // namespace tallowin::localchat
