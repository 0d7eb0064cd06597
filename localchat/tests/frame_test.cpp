#include "frames/frame.h"

#include <gtest/gtest.h>

#include <string>

namespace tallowin::localchat {
namespace {

TEST(Frames, PlainMessageEncodesExactly) {
  MessageFrame m;
  m.id = "m-1";
  m.name = "Ada";
  m.body = "hi \"there\"";
  m.sent_at = 1700000000123;
  EXPECT_EQ(encode_frame(m),
            R"({"t":"message","id":"m-1","to":null,"name":"Ada","body":"hi \"there\"",)"
            R"("sentAt":1700000000123})");

  m.to = "u2";
  m.reply_to = "m-0";
  m.file = FileInfo{"a.pdf", "application/pdf", 42};
  EXPECT_EQ(encode_frame(m),
            R"({"t":"message","id":"m-1","to":"u2","name":"Ada","body":"hi \"there\"",)"
            R"("sentAt":1700000000123,"replyTo":"m-0",)"
            R"("file":{"name":"a.pdf","mime":"application/pdf","size":42}})");
}

TEST(Frames, EncodingLeavesOutAbsentOptionalsAndKeepsFieldOrder) {
  struct Case {
    Frame frame;
    std::string json;
  };
  const Case cases[] = {
      /* 1 */ {PingFrame{}, R"({"t":"ping"})"},
      /* 2 */ {HelloFrame{"u1", "Ada", 1, std::nullopt, {}},
               R"({"t":"hello","userId":"u1","name":"Ada","protocol":1})"},
      /* 3 */ {HelloFrame{"u1", "Ada", 1, false, {"typing", "read", "files"}},
               R"({"t":"hello","userId":"u1","name":"Ada","protocol":1,"idle":false,)"
               R"("features":["typing","read","files"]})"},
      /* 4 */ {TypingFrame{std::nullopt, true}, R"({"t":"typing","to":null,"typing":true})"},
      /* 5 */ {FileChunkFrame{"f", 32768, "QUJD"},
               R"({"t":"fileChunk","id":"f","offset":32768,"data":"QUJD"})"},
      /* 6 */ {ReadFrame{-1}, R"({"t":"read","upTo":-1})"},
      /* 7 */ {StatusFrame{true}, R"({"t":"status","idle":true})"},
      /* 8 */ {AckFrame{"a"}, R"({"t":"ack","id":"a"})"},
      /* 9 */ {FileRequestFrame{"a"}, R"({"t":"fileRequest","id":"a"})"},
      /* 10 */ {FileMissingFrame{"a"}, R"({"t":"fileMissing","id":"a"})"},
  };
  int row = 0;
  for (const Case& c : cases) {
    ++row;
    EXPECT_EQ(encode_frame(c.frame), c.json) << "case " << row;
    EXPECT_EQ(decode_frame(c.json), c.frame) << "case " << row << " does not round-trip";
  }
}

TEST(Frames, DecodingTable) {
  struct Case {
    std::string text;
    std::optional<Frame> expected;  // nullopt: not a frame
  };
  const Case cases[] = {
      /* 1 */ {R"({"t":"ping"})", PingFrame{}},
      /* 2 */ {R"({"t":"ping","extra":[1,{"t":2}]})", PingFrame{}},
      /* 3 */ {R"({"t":"hello","userId":"u","name":"N","protocol":1})",
               HelloFrame{"u", "N", 1, std::nullopt, {}}},
      /* 4 */ {R"({"name":"N","protocol":2,"idle":true,"t":"hello","userId":"u","features":["x"]})",
               HelloFrame{"u", "N", 2, true, {"x"}}},
      /* 5 */ {R"({"t":"message","id":"m","to":null,"name":"N","body":"b","sentAt":5})",
               MessageFrame{"m", std::nullopt, "N", "b", 5, std::nullopt, std::nullopt}},
      /* 6 */ {R"({"t":"message","id":"m","name":"N","body":"b","sentAt":5})",
               MessageFrame{"m", std::nullopt, "N", "b", 5, std::nullopt, std::nullopt}},
      /* 7 */ {R"({"t":"message","id":"m","to":"u","name":"N","body":"","sentAt":5,)"
               R"("file":{"name":"f","mime":"","size":0}})",
               MessageFrame{"m", "u", "N", "", 5, std::nullopt, FileInfo{"f", "", 0}}},
      /* 8 */ {R"({"t":"typing","typing":false})", TypingFrame{std::nullopt, false}},
      // Not frames:
      /* 9 */ {R"({"t":"shout"})", std::nullopt},
      /* 10 */ {R"({"t":"ping","t":"ping"})", std::nullopt},
      /* 11 */ {R"({"t":"ack","id":"a","t":"ping"})", std::nullopt},
      /* 12 */ {R"({"id":"a"})", std::nullopt},
      /* 13 */ {R"({"t":7})", std::nullopt},
      /* 14 */ {R"(["ping"])", std::nullopt},
      /* 15 */ {R"("ping")", std::nullopt},
      /* 16 */ {R"({"t":"ping")", std::nullopt},
      /* 17 */ {"", std::nullopt},
      /* 18 */ {R"({"t":"hello","userId":"u","name":"N","protocol":"1"})", std::nullopt},
      /* 19 */ {R"({"t":"hello","userId":"u","name":"N","protocol":1.0})", std::nullopt},
      /* 20 */ {R"({"t":"hello","userId":"u","name":"N","protocol":1,"features":["a",2]})",
                std::nullopt},
      /* 21 */ {R"({"t":"hello","userId":"u","name":"N","protocol":1,"idle":"no"})", std::nullopt},
      /* 22 */ {R"({"t":"message","id":"m","to":5,"name":"N","body":"b","sentAt":5})",
                std::nullopt},
      /* 23 */ {R"({"t":"message","id":"m","name":"N","body":"b","sentAt":5,)"
                R"("file":{"name":"f","mime":"x"}})",
                std::nullopt},
      /* 24 */ {R"({"t":"fileChunk","id":"f","offset":-1,"data":""})", std::nullopt},
      /* 25 */ {R"({"t":"read","upTo":18446744073709551615})", std::nullopt},
      /* 26 */ {R"({"t":"status"})", std::nullopt},
      /* 27 */ {"{\"t\":\"ack\",\"id\":\"\xff\"}", std::nullopt},  // not UTF-8
      /* 28 */ {R"({"t":"ack","id":"a"} {})", std::nullopt},
      /* 29 */ {R"({"extra":{"t":"ping"}})", std::nullopt},
  };
  int row = 0;
  for (const Case& c : cases) {
    ++row;
    EXPECT_EQ(decode_frame(c.text), c.expected) << "case " << row << ": " << c.text;
  }
}

TEST(Frames, KeptFeaturesFollowTheLengthAndCountRules) {
  std::vector<std::string> offered = {std::string(32, 'a'), std::string(33, 'b')};
  for (int i = 0; i < 40; ++i) offered.push_back("f" + std::to_string(i));
  const auto kept = kept_features(offered);
  ASSERT_EQ(kept.size(), 31u);  // 32 entries looked at, one too long
  EXPECT_EQ(kept.front(), std::string(32, 'a'));
  EXPECT_EQ(kept.back(), "f29");
}

}  // namespace
}  // namespace tallowin::localchat
