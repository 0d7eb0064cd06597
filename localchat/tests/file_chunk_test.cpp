// FileChunk frames without JSON values, against the general frame code and
// the strict Base64 of the core; the transport message written in place;
// and a complete download that is put in place away from its session.
#include "localchat/frames/file_chunk.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "core/base64.h"
#include "localchat/frames/frame.h"
#include "localchat/messaging/incoming_files.h"
#include "localchat/noise/message_framing.h"
#include "localchat/noise/transport.h"
#include "localchat/tests/temp_folder.h"

namespace tallowin::localchat {
namespace {

// Gives 7, 138, 13 and so on, modulo 256. As 131 is odd, all 256 byte values appear before the
// pattern repeats, so a shifted or swapped stretch of bytes shows up in a comparison.
Bytes counting(std::size_t size) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
  return bytes;
}

TEST(FileChunk, WritesWhatTheFrameCodeWrites) {
  // The sizes cover the three Base64 endings, both tiny and near 32 KiB: 32766 divides by three,
  // so 32767 leaves one byte over and 32768 leaves two. Among the ids are a quote, a backslash and
  // a newline, which JSON must escape, and two-byte UTF-8 letters.
  for (std::size_t size : {0, 1, 2, 3, 4, 32767, 32768})
    for (const char* id : {"m1", "0f8fad5b-d9cb-469f-a165-70867728950e", "a\"b\\c\n", "\xc3\xa9t\xc3\xa9"}) {
      const Bytes bytes = counting(size);
      // Text already present has to survive, since the function appends instead of replacing.
      std::string text = "kept";
      append_file_chunk(text, id, 32768 * size, bytes);
      EXPECT_EQ(text, "kept" + encode_frame(FileChunkFrame{id, 32768 * size, encode_base64(bytes)}))
          << id << " " << size;
    }
}

TEST(FileChunk, ReadsWhatTheFrameCodeReadsOrLeavesIt) {
  struct Case {
    std::string text;
    bool read;  // by the fast reader; decode_frame reads every one of these the same way or not at all
  };
  // The accepted rows have the exact spelling and field order the encoder uses. An escape, a
  // space, another order or an additional field makes the fast reader decline, even where the text
  // is valid JSON. 18446744073709551615 is the largest 64-bit offset; one more has to be declined
  // instead of wrapping to 0.
  const Case cases[] = {
      {R"({"t":"fileChunk","id":"m1","offset":0,"data":""})", true},
      {R"({"t":"fileChunk","id":"m-1","offset":18446744073709551615,"data":"QUJD+/=="})", true},
      {R"({"t":"fileChunk","id":"","offset":32768,"data":"QUJD"})", true},
      {R"({"t":"fileChunk","id":"m1","offset":32768,"data":"not base64 at all!"})", false},
      {R"({"t":"fileChunk","id":"m1","offset":32768,"data":"QU\u004aD"})", false},
      {R"({"t":"fileChunk","id":"m\u0031","offset":0,"data":"QUJD"})", false},
      {R"({"t":"fileChunk","id":"m1","data":"QUJD","offset":0})", false},
      {R"({"t": "fileChunk","id":"m1","offset":0,"data":"QUJD"})", false},
      {R"({"t":"fileChunk","id":"m1","offset":0,"data":"QUJD","more":1})", false},
      {R"({"t":"fileChunk","id":"m1","offset":00,"data":"QUJD"})", false},
      {R"({"t":"fileChunk","id":"m1","offset":-1,"data":"QUJD"})", false},
      {R"({"t":"fileChunk","id":"m1","offset":1.0,"data":"QUJD"})", false},
      {R"({"t":"fileChunk","id":"m1","offset":18446744073709551616,"data":"QUJD"})", false},
      {R"({"t":"fileChunk","id":"m1","offset":0,"data":"QUJD"} )", false},
      {R"({"t":"fileChunk","id":"m1","offset":0,"data":"QUJD")", false},
      {R"({"t":"fileChunk","t":"fileChunk","id":"m1","offset":0,"data":"QUJD"})", false},
      {R"({"t":"fileChunk","id":"})", false},  // its start and end overlap
  };
  for (const Case& c : cases) {
    const auto fast = read_file_chunk(c.text);
    EXPECT_EQ(fast.has_value(), c.read) << c.text;
    // A declined text yields no fields to compare; what decode_frame makes of it is not looked at
    // here.
    if (!fast) continue;
    const auto frame = decode_frame(c.text);
    ASSERT_TRUE(frame && std::holds_alternative<FileChunkFrame>(*frame)) << c.text;
    // The data is compared while still Base64 text; decoding it is a separate step, tested below.
    EXPECT_EQ(std::get<FileChunkFrame>(*frame),
              (FileChunkFrame{std::string(fast->id), fast->offset, std::string(fast->data)}));
  }
}

TEST(FileChunk, DecodesBase64AsStrictlyAsTheCore) {
  // Both decoders must agree on each text, whichever way they decide. "QR==" and "QUJ=" have the
  // right length and padding but leave non-zero bits behind the last byte: R is 010001, and its
  // low four bits belong to no byte. The texts with bytes above 127 hold values that are negative
  // where char is signed.
  const char* texts[] = {"",
                         "QQ==",
                         "QUI=",
                         "QUJD",
                         "QUJDRA==",
                         "+/+/",
                         "QR==",
                         "QUJ=",
                         "QQ=",
                         "QQ",
                         "QQ=A",
                         "====",
                         "Q===",
                         "QUJD=",
                         "QUJ D",
                         "QUJ-",
                         "QQ==QQ==",
                         "AAA\xff",
                         "\xc3\xa9\xc3\xa9"};
  for (const char* text : texts) {
    // Starts out filled so that a decoder that appended to old contents would fail the comparison;
    // for "" the result has to be empty, not {9, 9}.
    Bytes decoded = {9, 9};
    const bool ok = decode_chunk_data(text, decoded);
    const auto core = decode_base64_strict(text);
    EXPECT_EQ(ok, core.has_value()) << text;
    if (ok && core) {
      EXPECT_EQ(decoded, *core) << text;
    }
  }
  Bytes decoded;
  // 32768 leaves two bytes after the last full group of three, so this long text ends in a single
  // '='.
  const Bytes big = counting(32768);
  ASSERT_TRUE(decode_chunk_data(encode_base64(big), decoded));
  EXPECT_EQ(decoded, big);
}

TEST(FileChunk, MessagesWrittenInPlaceReadBackInOrder) {
  noise::SymmetricKey key;
  // All cipher states below share this key, so the sender's output can be compared with that of a
  // second transport and opened by the receiver, whichever direction each of them uses.
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  noise::Transport sender{noise::CipherState(key), noise::CipherState(key)};
  // Encrypts the same texts in the same order as the sender, but through encrypt() and
  // frame_message(). A Noise cipher state counts its messages, so the two stay equal byte for byte
  // only while both have encrypted equally many.
  noise::Transport separately{noise::CipherState(key), noise::CipherState(key)};
  noise::Transport receiver{noise::CipherState(key), noise::CipherState(key)};
  const std::string texts[] = {"first", "", std::string(noise::kMaxPlaintextLen, 'x'), "last"};
  Bytes wire = {7};  // what an earlier message left
  Bytes expected = {7};
  for (const std::string& text : texts) {
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    ASSERT_TRUE(sender.append_framed(bytes, wire));
    const Bytes framed = noise::frame_message(separately.encrypt(bytes).value()).value();
    expected.insert(expected.end(), framed.begin(), framed.end());
  }
  // One byte over the limit. The comparison after it covers two things: writing in place gives the
  // same bytes as the separate steps, and the refused message left nothing behind in the buffer.
  const std::string too_long(noise::kMaxPlaintextLen + 1, 'x');
  EXPECT_FALSE(
      sender.append_framed(std::span(reinterpret_cast<const std::uint8_t*>(too_long.data()), too_long.size()), wire));
  EXPECT_EQ(wire, expected);

  noise::MessageReader reader;
  // Skips the leading 7, which belongs to no message; the reader would otherwise take it for the
  // start of a length.
  reader.feed(std::span(wire).subspan(1));
  Bytes plain;
  for (const std::string& text : texts) {
    auto message = reader.next();
    ASSERT_TRUE(message);
    // Messages must be opened in the order they were sent, because the receiver's counter has to
    // match the sender's. The one buffer serves all of them, so the empty text after "first" also
    // shows that old contents are dropped.
    ASSERT_TRUE(receiver.decrypt(*message, plain));
    EXPECT_EQ(std::string(plain.begin(), plain.end()), text);
  }
}

TEST(IncomingDownloads, ACompleteDownloadTakesNoChunkUntilItIsInPlace) {
  testing::TempFolder folder;
  IncomingFiles incoming;
  const auto part = folder.path() / "download.part";
  const auto data = counting(10);
  auto download = incoming.begin("f1", 1, part);
  // The handle stays with the test from here on: it is still used for finish() after complete()
  // and end_session(), when the registry lets nobody else at the download.
  ASSERT_TRUE(download && download->append(data));
  incoming.complete("f1");
  // Neither its own session nor another may start it again or add to it,
  // and the session going away leaves it to the one putting it in place.
  EXPECT_FALSE(incoming.begin("f1", 1, part));
  EXPECT_FALSE(incoming.begin("f1", 2, part));
  EXPECT_FALSE(incoming.resume("f1", 1, 10));
  incoming.end_session(1);
  EXPECT_FALSE(incoming.begin("f1", 2, part));

  // The order matters: finish() puts the content in its place while the id is still taken, and
  // end() then frees the id. Freed earlier, another session could begin writing to the same part
  // file.
  ASSERT_TRUE(download->finish(folder.path() / "f1.bin"));
  incoming.end("f1", 1);
  EXPECT_EQ(std::filesystem::file_size(folder.path() / "f1.bin"), data.size());
  EXPECT_TRUE(incoming.begin("f1", 2, part)) << "offered again, it may be fetched again";
}

}  // namespace
}  // namespace tallowin::localchat
