// Files between an instance and hand-driven peers on the loopback: what the
// author serves and at what cost, and how a receiver fetches from the
// computers of one colleague.
#include <gtest/gtest.h>

#include <fstream>

#include "messaging/file_transfer.h"
#include "messaging/messaging.h"
#include "support/instance_fixture.h"
#include "support/peer_frames.h"

namespace tallowin::localchat {
namespace {

using namespace std::chrono_literals;
using testing::base64;
using testing::bytes_of;
using testing::eventually;
using testing::EventLog;
using testing::next_of;
using testing::TestPeer;

// The resident memory of this process, in bytes.
std::size_t resident_bytes() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

class FileTransfer : public testing::InstanceFixture {
 protected:
  void SetUp() override { ada_ = start("ua", "Ada", &events_); }

  void send_file(const std::string& chat, const std::string& id, const std::string& content) {
    ASSERT_TRUE(stage_file(*ada_, id, bytes_of(content)).ok());
    auto sent = send_message(*ada_, {chat, id, "", std::nullopt, OutgoingFile{id + ".bin", "application/octet-stream"}});
    ASSERT_TRUE(sent.ok()) << sent.error();
  }

  EventLog& events_ = new_log();
  std::shared_ptr<Instance> ada_;
};

TEST_F(FileTransfer, AnEmptyFileIsServedAsOneEmptyChunk) {
  send_file("room", "e1", "");
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"files"}});
  ASSERT_TRUE(pia->send_frame(FileRequestFrame{"e1"}));
  auto chunk = next_of<FileChunkFrame>(*pia);
  ASSERT_TRUE(chunk);
  EXPECT_EQ(*chunk, (FileChunkFrame{"e1", 0, ""}));
}

TEST_F(FileTransfer, APeerThatAsksAgainAndDoesNotReadCannotGrowOurMemory) {
  send_file("room", "big", std::string(kMaxFileBytes, 'x'));
  auto pia = connect_peer(*ada_, HelloFrame{"up", "Pia", 1, false, {"typing", "files"}});
  const std::size_t before = resident_bytes();
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(pia->send_frame(FileRequestFrame{"big"}));
  // Handled after the requests.
  ASSERT_TRUE(pia->send_frame(TypingFrame{std::nullopt, true}));
  ASSERT_TRUE(eventually([&] { return !events_.payloads("local-chat-typing").empty(); }, 30s));
  std::this_thread::sleep_for(300ms);
  const std::size_t after = resident_bytes();
  EXPECT_LT(after, before + 64 * 1024 * 1024) << "grew by " << (after - before) / (1024 * 1024) << " MiB";

  // Read at last, the file arrives once, whole and in order.
  std::uint64_t next_offset = 0;
  while (next_offset < kMaxFileBytes) {
    auto chunk = next_of<FileChunkFrame>(*pia);
    ASSERT_TRUE(chunk);
    ASSERT_EQ(chunk->offset, next_offset);
    next_offset += testing::unbase64(chunk->data).size();
  }
  // Nothing more of it follows: the requests made while it was being sent
  // did not start it again.
  int chunks_after = 0;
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

}  // namespace
}  // namespace tallowin::localchat
