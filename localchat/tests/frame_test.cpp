/*
 * Holds the frame codec to its exact JSON text in both directions and to the protocol document.
 * Tables pair frames with the text they encode to, and texts with the frame they decode to or with
 * nullopt when they are no frame. The last test reads the field tables out of the document,
 * encodes one example of each kind and compares names, order and types. A change to a frame's
 * fields therefore has to be made in the codec, in these tables and in the document together.
 */
#include "localchat/frames/frame.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tallowin::localchat {
namespace {

TEST(Frames, PlainMessageEncodesExactly) {
  MessageFrame m;
  m.id = "m-1";
  m.name = "Ada";
  m.body = "hi \"there\"";
  m.sent_at = 1700000000123;
  // An absent recipient is written as null, while an absent reply or file is left out altogether.
  // The fields follow the order of the wire format, not the order of assignment.
  EXPECT_EQ(encode_frame(m), R"({"t":"message","id":"m-1","to":null,"name":"Ada","body":"hi \"there\"",)"
                             R"("sentAt":1700000000123})");

  // Fills in the optional fields of the same message, so that the second text differs from the
  // first just by them.
  m.to = "u2";
  m.reply_to = "m-0";
  m.file = FileInfo{"a.pdf", "application/pdf", 42};
  EXPECT_EQ(encode_frame(m), R"({"t":"message","id":"m-1","to":"u2","name":"Ada","body":"hi \"there\"",)"
                             R"("sentAt":1700000000123,"replyTo":"m-0",)"
                             R"("file":{"name":"a.pdf","mime":"application/pdf","size":42}})");
}

TEST(Frames, EncodingLeavesOutAbsentOptionalsAndKeepsFieldOrder) {
  struct Case {
    Frame frame;
    std::string json;
  };
  // Rows 2 and 3 show the difference between absent and false: an unset `idle` and an empty
  // feature list are left out, but `idle` set to false is written. Row 6 shows that `upTo` is
  // signed.
  const Case cases[] = {
      /* 1 */ {PingFrame{}, R"({"t":"ping"})"},
      /* 2 */
      {HelloFrame{"u1", "Ada", 1, std::nullopt, {}}, R"({"t":"hello","userId":"u1","name":"Ada","protocol":1})"},
      /* 3 */
      {HelloFrame{"u1", "Ada", 1, false, {"typing", "read", "files"}},
       R"({"t":"hello","userId":"u1","name":"Ada","protocol":1,"idle":false,)"
       R"("features":["typing","read","files"]})"},
      /* 4 */ {TypingFrame{std::nullopt, true}, R"({"t":"typing","to":null,"typing":true})"},
      /* 5 */ {FileChunkFrame{"f", 32768, "QUJD"}, R"({"t":"fileChunk","id":"f","offset":32768,"data":"QUJD"})"},
      /* 6 */ {ReadFrame{-1}, R"({"t":"read","upTo":-1})"},
      /* 7 */ {StatusFrame{true}, R"({"t":"status","idle":true})"},
      /* 8 */ {AckFrame{"a"}, R"({"t":"ack","id":"a"})"},
      /* 9 */ {FileRequestFrame{"a"}, R"({"t":"fileRequest","id":"a"})"},
      /* 10 */ {FileMissingFrame{"a"}, R"({"t":"fileMissing","id":"a"})"},
  };
  // Counts along with the numbers written beside the rows, so a failure names its row; keep them
  // in step when adding one.
  int row = 0;
  for (const Case& c : cases) {
    ++row;
    EXPECT_EQ(encode_frame(c.frame), c.json) << "case " << row;
    // Works for these texts because what is left out when encoding decodes to the same absent or
    // empty value.
    EXPECT_EQ(decode_frame(c.json), c.frame) << "case " << row << " does not round-trip";
  }
}

TEST(Frames, DecodingTable) {
  struct Case {
    std::string text;
    std::optional<Frame> expected;  // nullopt: not a frame
  };
  // Unknown fields, another field order and a missing `to` are accepted. A repeated `t` is not,
  // even with the same value (row 10), nor is 1.0 for an integer (row 19). Row 25 holds 2^64 - 1,
  // which does not fit a signed 64-bit number and would turn into -1 if it were simply converted.
  // In row 29 the only `t` sits in a nested object, where it must not count.
  const Case cases[] = {
      /* 1 */ {R"({"t":"ping"})", PingFrame{}},
      /* 2 */ {R"({"t":"ping","extra":[1,{"t":2}]})", PingFrame{}},
      /* 3 */ {R"({"t":"hello","userId":"u","name":"N","protocol":1})", HelloFrame{"u", "N", 1, std::nullopt, {}}},
      /* 4 */
      {R"({"name":"N","protocol":2,"idle":true,"t":"hello","userId":"u","features":["x"]})",
       HelloFrame{"u", "N", 2, true, {"x"}}},
      /* 5 */
      {R"({"t":"message","id":"m","to":null,"name":"N","body":"b","sentAt":5})",
       MessageFrame{"m", std::nullopt, "N", "b", 5, std::nullopt, std::nullopt}},
      /* 6 */
      {R"({"t":"message","id":"m","name":"N","body":"b","sentAt":5})",
       MessageFrame{"m", std::nullopt, "N", "b", 5, std::nullopt, std::nullopt}},
      /* 7 */
      {R"({"t":"message","id":"m","to":"u","name":"N","body":"","sentAt":5,)"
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
      /* 20 */ {R"({"t":"hello","userId":"u","name":"N","protocol":1,"features":["a",2]})", std::nullopt},
      /* 21 */ {R"({"t":"hello","userId":"u","name":"N","protocol":1,"idle":"no"})", std::nullopt},
      /* 22 */ {R"({"t":"message","id":"m","to":5,"name":"N","body":"b","sentAt":5})", std::nullopt},
      /* 23 */
      {R"({"t":"message","id":"m","name":"N","body":"b","sentAt":5,)"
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
  // One name exactly at the limit of 32 characters and one just over it, followed by f0 to f39.
  std::vector<std::string> offered = {std::string(32, 'a'), std::string(33, 'b')};
  for (int i = 0; i < 40; ++i) offered.push_back("f" + std::to_string(i));
  const auto kept = kept_features(offered);
  // The 32 entries looked at are the two long names and f0 to f29. Dropping the name of 33
  // characters leaves 31, and f30 does not move up into its place.
  ASSERT_EQ(kept.size(), 31u);  // 32 entries looked at, one too long
  EXPECT_EQ(kept.front(), std::string(32, 'a'));
  EXPECT_EQ(kept.back(), "f29");
}

// One row of the frame tables in doc/wire_format.md: the `t` of a kind
// (empty for an object) and its fields with the types written after them.
struct DocumentedRow {
  std::string tag;
  std::vector<std::pair<std::string, std::string>> fields;
};

// The rows of the document's frames section, by their first cell.
std::map<std::string, DocumentedRow> documented_rows() {
  std::ifstream in(std::string(LOCALCHAT_DOC_DIR) + "/wire_format.md");
  std::stringstream text;
  text << in.rdbuf();
  const std::string doc = text.str();
  // The section ends at the next "## " heading at the start of a line; a "### " heading does not
  // match and stays inside. If no heading follows, the count passed to substr is huge and the text
  // runs to its end. If the section itself is not found, substr throws.
  const auto section = doc.find("## 5. Frames");
  std::istringstream lines(doc.substr(section, doc.find("\n## ", section + 1) - section));
  // The middle cell is optional, since object rows have no tag. In "| FileInfo | `name` string |"
  // the quoted word is not followed at once by a bar, so it is left for the last group, which
  // takes the list of fields.
  const std::regex row(R"(^\| (\w+) \|(?: `(\w+)` \|)? ?(.*?) ?\|$)");
  // A type runs up to the next semicolon, so "`idle` boolean, optional; ..." gives the name "idle"
  // and the type "boolean, optional".
  const std::regex field(R"(`(\w+)` ([^;]+))");
  std::map<std::string, DocumentedRow> rows;
  for (std::string line; std::getline(lines, line);) {
    std::smatch cells;
    // Drops the title rows of the tables; the rows of dashes below them do not match, as a dash is
    // no \w.
    if (!std::regex_match(line, cells, row) || cells[1] == "Kind" || cells[1] == "Object") continue;
    // A kind listed twice lands in the same entry and has its fields added twice, which the
    // comparison of the field order then reports.
    DocumentedRow& documented = rows[cells[1]];
    documented.tag = cells[2];
    // A named copy, because the regex iterator points into the string while the loop runs.
    const std::string listed = cells[3];
    for (std::sregex_iterator it(listed.begin(), listed.end(), field), end; it != end; ++it)
      documented.fields.emplace_back((*it)[1], (*it)[2]);
  }
  return rows;
}

// Whether a JSON value is of the type the document names.
bool has_documented_type(const nlohmann::ordered_json& value, std::string type) {
  // "boolean, optional" is checked as "boolean": a field that is absent does not reach this
  // function.
  type = std::regex_replace(type, std::regex(", optional$"), "");
  if (type == "string") return value.is_string();
  if (type == "string or null") return value.is_string() || value.is_null();
  if (type == "integer") return value.is_number_integer();
  if (type == "boolean") return value.is_boolean();
  // An empty array is refused because it does not show the type of its elements, so an example has
  // to contain at least one string.
  if (type == "array of strings") return value.is_array() && !value.empty() && value[0].is_string();
  if (type == "FileInfo object") return value.is_object();
  // A type name not listed above fails, so new wording in the document needs a line here too.
  return false;
}

// The documented fields of `object` against its keys (after `t` for a frame).
void expect_as_documented(const nlohmann::ordered_json& object, const DocumentedRow& row, const std::string& what) {
  // The object is an ordered_json, which keeps the keys as they were written; plain json would
  // sort them and hide a wrong order.
  std::vector<std::string> codec_order, doc_order;
  for (auto it = object.begin(); it != object.end(); ++it)
    if (it.key() != "t") codec_order.push_back(it.key());
  for (const auto& [name, type] : row.fields) {
    doc_order.push_back(name);
    // A documented field missing from the object is passed over here and shows up in the
    // comparison of the two lists below.
    if (object.contains(name)) {
      EXPECT_TRUE(has_documented_type(object[name], type)) << what << "." << name;
    }
  }
  EXPECT_EQ(doc_order, codec_order) << what;
}

TEST(Frames, TheProtocolDocumentListsEveryFrameWithTheCodecsFieldsInOrder) {
  // Every optional field present, so that every documented field shows.
  const std::pair<const char*, Frame> examples[] = {
      {"Hello", HelloFrame{"u1", "Ada", 1, true, {"typing"}}},
      {"Message", MessageFrame{"m1", "u2", "Ada", "hi", 5, "m0", FileInfo{"a.txt", "text/plain", 3}}},
      {"Ack", AckFrame{"m1"}},
      {"Ping", PingFrame{}},
      {"Status", StatusFrame{true}},
      {"Typing", TypingFrame{"u2", true}},
      {"Read", ReadFrame{5}},
      {"FileRequest", FileRequestFrame{"m1"}},
      {"FileChunk", FileChunkFrame{"m1", 0, "QUJD"}},
      {"FileMissing", FileMissingFrame{"m1"}},
  };
  // A new alternative in Frame stops the build until it has an example here.
  static_assert(std::size(examples) == std::variant_size_v<Frame>);
  const auto rows = documented_rows();
  EXPECT_EQ(rows.size(), std::size(examples) + 1) << "every kind and FileInfo, once each";
  for (const auto& [kind, frame] : examples) {
    // Has to end the test, as rows.at() would throw on a missing kind.
    ASSERT_TRUE(rows.contains(kind)) << kind << " is not in the document";
    const DocumentedRow& row = rows.at(kind);
    EXPECT_EQ(row.tag, frame_tag(frame)) << kind;
    const auto encoded = nlohmann::ordered_json::parse(encode_frame(frame));
    expect_as_documented(encoded, row, kind);
    // Of the examples just Message carries a file; its nested object is held to the FileInfo row
    // in the same way.
    if (encoded.contains("file")) {
      ASSERT_TRUE(rows.contains("FileInfo"));
      expect_as_documented(encoded["file"], rows.at("FileInfo"), "FileInfo");
    }
  }
}

}  // namespace
}  // namespace tallowin::localchat
