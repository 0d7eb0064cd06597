/*
 * Checks the framing that marks where messages end in a byte stream: frame_message puts a two-byte
 * length before the payload, and MessageReader turns the joined stream back into messages. One
 * test looks at the prefix itself, the other sends frames through the reader in pieces of several
 * sizes.
 */
#include "localchat/noise/message_framing.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallowin::localchat::noise {
namespace {

TEST(MessageFraming, PrefixIsTwoBytesBigEndian) {
  struct Case {
    std::size_t length;
    std::uint8_t high, low;
  };
  const Case cases[] = {{0, 0x00, 0x00}, {1, 0x00, 0x01}, {0x1234, 0x12, 0x34}, {kMaxMessageLen, 0xff, 0xff}};
  for (const Case& c : cases) {
    const Bytes framed = frame_message(Bytes(c.length, 0xab)).value();
    ASSERT_EQ(framed.size(), c.length + kLengthPrefixLen);
    EXPECT_EQ(framed[0], c.high) << c.length;
    EXPECT_EQ(framed[1], c.low) << c.length;
  }
  EXPECT_FALSE(frame_message(Bytes(kMaxMessageLen + 1)).ok());
}

TEST(MessageFraming, ReaderReassemblesMessagesFromAnyPieces) {
  // The empty message must come back as a message of its own, not be skipped.
  const std::vector<Bytes> messages = {Bytes{1, 2, 3}, Bytes{}, Bytes(300, 7), Bytes(kMaxMessageLen, 9)};
  Bytes stream;
  for (const Bytes& m : messages) {
    const Bytes framed = frame_message(m).value();
    stream.insert(stream.end(), framed.begin(), framed.end());
  }
  // Pieces of 1 split even the prefix; the last size delivers all four messages in one feed.
  for (std::size_t piece : {std::size_t{1}, std::size_t{2}, std::size_t{1000}, stream.size()}) {
    MessageReader reader;
    std::vector<Bytes> got;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.feed(std::span(stream).subspan(at, std::min(piece, stream.size() - at)));
      while (auto m = reader.next()) got.push_back(std::move(*m));
    }
    EXPECT_EQ(got, messages) << "pieces of " << piece;
    EXPECT_EQ(reader.buffered(), 0u);
  }

  // The prefix announces 5 bytes but only 2 follow, so all 4 stay buffered.
  MessageReader partial;
  partial.feed(Bytes{0x00, 0x05, 1, 2});
  EXPECT_FALSE(partial.next().has_value());
  EXPECT_EQ(partial.buffered(), 4u);
}

}  // namespace
}  // namespace tallowin::localchat::noise
