/*
 * Checks the rules for a Vault's content apart from any file: which format version it needs, how
 * numbers and labels are read, how the page's JSON becomes VaultData and goes back to text, and
 * which JSON texts are accepted, repaired or refused. Everything runs on values in memory, so the
 * tests need no host and no set-up.
 */
#include "vault/vault_data.h"
#include "vault/json_text.h"

#include <gtest/gtest.h>

namespace tallowin::vault {
namespace {

// One table with no category and no rows, so the columns alone decide the version.
VaultData with_columns(std::vector<VaultColumn> columns) {
  return VaultData{{VaultTable{"t1", "Tasks", "", std::move(columns), {}}}};
}

TEST(FormatVersion, LowestVersionThatHoldsTheContent) {
  struct Case {
    const char* label;
    VaultData data;
    int version;
  };
  const Json files_inside = {{"columns", Json::array({{{"kind", "text"}}, {{"kind", "files"}}})}};
  const Json deeper = {
      {"columns", Json::array({{{"kind", "subtable"}, {"columns", Json::array({{{"kind", "files"}}})}}})}};
  // The highest need wins: links with list gives 3, not 2. A column's settings are searched one
  // level deep, so in deeper the subtable counts for 2 and the files column inside it, worth 4, is
  // not seen. A columns value that is not a list adds nothing.
  const Case cases[] = {
      {"empty", VaultData{}, 1},
      {"plain", with_columns({{"c", "A", "text"}, {"d", "B", "number"}}), 1},
      {"list", with_columns({{"c", "A", "list"}}), 2},
      {"subtable", with_columns({{"c", "A", "subtable"}}), 2},
      {"links", with_columns({{"c", "A", "links"}, {"d", "B", "list"}}), 3},
      {"files", with_columns({{"c", "A", "files"}}), 4},
      {"files one level down", with_columns({{"c", "A", "text", files_inside}}), 4},
      {"two levels down only counts the subtable", with_columns({{"c", "A", "text", deeper}}), 2},
      {"columns not a list", with_columns({{"c", "A", "text", {{"columns", {{"kind", "files"}}}}}}), 1},
  };
  for (const Case& c : cases) EXPECT_EQ(format_version(c.data), c.version) << c.label;
}

TEST(ParseI64, SignedDecimalOnly) {
  struct Case {
    const char* text;
    std::optional<std::int64_t> value;
  };
  // The lowest value has its own case because its magnitude, 9223372036854775808, does not fit as
  // a positive number; that same number without the minus must give nothing rather than wrap
  // round.
  const Case cases[] = {
      {"5", 5},
      {"+5", 5},
      {"0005", 5},
      {"-12", -12},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", std::nullopt},
      {"abc", std::nullopt},
      {"5.0", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {" 5", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_i64(c.text), c.value) << c.text;
}

// One rule of white space with the page, whose trim() removes Unicode's.
TEST(Trim, RemovesWhiteSpaceAsThePageDoes) {
  struct Case {
    const char* text;
    const char* trimmed;
  };
  // White space is matched by whole sequences, not single bytes. E2 80 8B shares two bytes with
  // the narrow no-break space E2 80 AF but stays, and the last é ends in A9 like the paragraph
  // separator yet must keep it. E3 80 is an ideographic space without its last byte.
  const Case cases[] = {
      {"  Work \t\n", "Work"},
      {"\xC2\xA0Work\xC2\xA0", "Work"},                      // no-break space
      {"\xE3\x80\x80Work\xE2\x80\xAF", "Work"},              // ideographic, narrow no-break
      {"\xEF\xBB\xBFWork\xE2\x80\xA8\xE2\x80\xA9", "Work"},  // byte order mark, line and paragraph separators
      {"\xE2\x80\x8BWork", "\xE2\x80\x8BWork"},              // a zero-width space is not white space
      {"Caf\xC3\xA9 \xC3\xA9", "Caf\xC3\xA9 \xC3\xA9"},
      {"\xC2\xA0 \xE3\x80\x80", ""},
      {"", ""},
      {"\xE3\x80", "\xE3\x80"},  // a cut sequence stays
  };
  for (const Case& c : cases) EXPECT_EQ(trim(c.text), c.trimmed) << c.text;
}

TEST(VaultJson, ReadsThePagesShapeAndWritesItBackInOrder) {
  const OrderedJson page = OrderedJson::parse(R"({"tables":[{"id":"t1","name":"Q3","columns":[
      {"b":2,"kind":"text","a":1,"id":"c1","name":"Title"}],
      "rows":[{"id":"r1","cells":{"c1":"hello"}}]}]})");
  auto data = vault_data_from_json(page);
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(data->tables[0].category, "");
  // The page sent no category, yet one is written, as empty text. The extra keys a and b follow
  // id, name and kind in sorted order, though b came first.
  EXPECT_EQ(vault_data_to_json(*data), R"({"tables":[{"id":"t1","name":"Q3","category":"","columns":[)"
                                       R"({"id":"c1","name":"Title","kind":"text","a":1,"b":2}],)"
                                       R"("rows":[{"id":"r1","cells":{"c1":"hello"}}]}]})");
}

TEST(VaultJson, RejectsTheWrongShapeSayingWhere) {
  struct Case {
    const char* json;
    const char* problem;
  };
  // Indexes count from 0. A category may be left out, as in the test above, but one that is
  // present has to be text.
  const Case cases[] = {
      {R"([])", "the Vault must be an object"},
      {R"({})", "tables must be a list"},
      {R"({"tables":[{"name":"T","columns":[],"rows":[]}]})", "tables[0].id must be text"},
      {R"({"tables":[{"id":"t","name":"T","category":3,"columns":[],"rows":[]}]})", "tables[0].category must be text"},
      {R"({"tables":[{"id":"t","name":"T","columns":[{"id":"c","name":"C"}],"rows":[]}]})",
       "tables[0].columns[0].kind must be text"},
      {R"({"tables":[{"id":"t","name":"T","columns":[],"rows":[{"id":"r","cells":[]}]}]})",
       "tables[0].rows[0].cells must be an object"},
      {R"({"tables":[{"id":"t","name":"T","columns":[]}]})", "tables[0].rows must be a list"},
  };
  for (const Case& c : cases) {
    auto data = vault_data_from_json(OrderedJson::parse(c.json));
    ASSERT_FALSE(data.ok()) << c.json;
    EXPECT_EQ(data.error(), c.problem);
  }
}

TEST(CanonicalJson, CompactWithKeysInByteOrderWhateverOrderTheyCameIn) {
  const char* text = R"({"b": 1, "a": [1, -2, 2.5], "B": {"z": null, "y": "é\n\"q\"\u0001"}, "ä": true})";
  const char* canonical = R"({"B":{"y":"é\n\"q\"\u0001","z":null},"a":[1,-2,2.5],"b":1,"ä":true})";
  // OrderedJson keeps b first as parsed, so the writer has to sort. B is 0x42, a 0x61, b 0x62 and
  // ä starts with 0xC3, which gives the order expected; both value types must write the same.
  EXPECT_EQ(canonical_json(OrderedJson::parse(text)), canonical);
  EXPECT_EQ(canonical_json(Json::parse(text)), canonical);
}

}  // namespace
}  // namespace tallowin::vault

namespace tallowin::vault {
namespace {

TEST(JsonObjectText, AcceptsOnlyOneWellFormedObject) {
  struct Case {
    const char* text;
    bool object;
  };
  const Case cases[] = {
      {R"({})", true},
      {R"( {"a": [1, -0.5e+3, true, false, null, {"b": "\u00e9\n"}]} )", true},
      {"{\"\xc3\xa9\": \"\xf0\x9f\x98\x80\"}", true},
      {"not json", false},
      {"[1,2]", false},
      {"\"text\"", false},
      {"", false},
      {R"({"a":1} {"b":2})", false},
      {R"({"a":1,})", false},
      {R"({"a":01})", false},
      {R"({"a":1.})", false},
      {R"({"a":"\x"})", false},
      {"{\"a\":\"tab\there\"}", false},
      {"{\"a\":\"\xc3\"}", false},          // cut UTF-8
      {"{\"a\":\"\xc0\xaf\"}", false},      // overlong
      {"{\"a\":\"\xed\xa0\x80\"}", false},  // surrogate
      {R"({"a")", false},
      {R"({"a":tru})", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_json_object_text(c.text), c.object) << c.text;
  // Ten thousand arrays opened and none closed: far past the nesting limit, and the check must
  // still come back with a plain false.
  EXPECT_FALSE(is_json_object_text(std::string(10000, '[')));
}

// Texts the page reads differently from their bytes are told apart, and
// repaired into what it reads: U+FFFD for each broken UTF-8 sequence (as far
// as its bytes were right) and for each lone surrogate's escape.
TEST(JsonObjectText, RepairsWhatThePageWouldReadAsReplacementCharacters) {
  struct Case {
    const char* text;
    JsonObjectText check;
    const char* repaired;
  };
  const Case cases[] = {
      {R"({"a":"\ud83d\ude00"})", JsonObjectText::kValid, R"({"a":"\ud83d\ude00"})"},
      {R"({"a":"\ud800"})", JsonObjectText::kRepairable, R"({"a":"\ufffd"})"},
      {R"({"a":"x\uDC00y"})", JsonObjectText::kRepairable, R"({"a":"x\ufffdy"})"},
      {R"({"a":"\ud800\ud800\udc00"})", JsonObjectText::kRepairable, R"({"a":"\ufffd\ud800\udc00"})"},
      {R"({"a":"\ud800\u0041"})", JsonObjectText::kRepairable, R"({"a":"\ufffd\u0041"})"},
      {R"({"\ud800":1})", JsonObjectText::kRepairable, R"({"\ufffd":1})"},
      // An escaped backslash before "ud800" is no escape of a surrogate.
      {R"({"a":"\\ud800"})", JsonObjectText::kValid, R"({"a":"\\ud800"})"},
      {"{\"a\":\"\xc3\"}", JsonObjectText::kRepairable, "{\"a\":\"\xEF\xBF\xBD\"}"},
      {"{\"a\":\"\xe2\x82y\"}", JsonObjectText::kRepairable, "{\"a\":\"\xEF\xBF\xBDy\"}"},
      {"{\"a\":\"\xed\xa0\x80\"}", JsonObjectText::kRepairable, "{\"a\":\"\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\"}"},
      {"{\"a\":\xc3}", JsonObjectText::kInvalid, nullptr},
      {R"({"a":"\u12"})", JsonObjectText::kInvalid, nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(check_json_object_text(c.text), c.check) << c.text;
    if (!c.repaired) continue;
    EXPECT_EQ(repair_json_text(c.text), c.repaired) << c.text;
    // Whatever was repaired has to pass the strict check; the texts that were valid from the start
    // come through unchanged.
    EXPECT_TRUE(is_json_object_text(repair_json_text(c.text))) << c.text;
  }
}

}  // namespace
}  // namespace tallowin::vault
