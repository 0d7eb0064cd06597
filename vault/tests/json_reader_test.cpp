/*
 * Checks the code that turns JSON text into canonical text without building values, with a full
 * parser as the yardstick. Texts it takes must come out just as by_full_parser writes them; texts
 * it leaves, malformed or not, are marked by a null expectation. A second test drives JsonReader
 * by hand through nested callbacks.
 */
#include "vault/json_reader.h"

#include <gtest/gtest.h>

#include "vault/json_text.h"
#include "vault/vault_data.h"

namespace tallowin::vault {
namespace {

// What a full parser and canonical_json make of `text`: nothing when the
// parser refuses it.
std::optional<std::string> by_full_parser(std::string_view text) {
  // With exceptions turned off, a parse error gives a discarded value, which has to be ruled out
  // before the value is used.
  const auto value = OrderedJson::parse(text, nullptr, false);
  if (value.is_discarded() || !within_json_nesting(value)) return std::nullopt;
  return canonical_json(value);
}

TEST(CanonicalText, WritesWhatAFullParserWouldWithoutBuildingValues) {
  struct Case {
    std::string text;
    const char* canonical;  // null: left to a full parser
  };
  const Case cases[] = {
      {R"({"b":1,"a":2})", R"({"a":2,"b":1})"},
      {R"( { "a" : [ 1 , { "z" : null , "y" : true } ] , "B" : false } )",
       R"({"B":false,"a":[1,{"y":true,"z":null}]})"},
      {R"({"é":1,"e":2,"f":3})", R"({"e":2,"f":3,"é":1})"},  // byte order, not letters
      {R"({"a\u0062":1,"aa":2})", R"({"aa":2,"ab":1})"},     // escaped keys sort as their text
      {R"(["\u00e9\/\ud83d\ude00\u0001\b\f\n\r\t\"\\\u007f"])",
       "[\"\xc3\xa9/\xf0\x9f\x98\x80\\u0001\\b\\f\\n\\r\\t\\\"\\\\\x7f\"]"},
      {R"([0,-0,7,-12,18446744073709551615,-9223372036854775808])",
       R"([0,0,7,-12,18446744073709551615,-9223372036854775808])"},
      {R"([18446744073709551616,-9223372036854775809])", R"([1.8446744073709552e+19,-9.223372036854776e+18])"},
      {R"([1.0,-0.0,62.5,1e5,5e-7,1.5E+3,1e21,0.1])", R"([1.0,-0.0,62.5,100000.0,5e-07,1500.0,1e+21,0.1])"},
      {R"("text")", R"("text")"},
      {R"({})", R"({})"},
      {R"({"a":1,"a":2})", nullptr},                                         // a full parser keeps the last
      {R"([1e400])", nullptr},                                               // beyond double
      {"[" + std::string(513, '[') + std::string(513, ']') + "]", nullptr},  // deeper than asked
      // Malformed: left, and a full parser refuses them too.
      {R"({"a":1,})", nullptr},
      {R"({"a" 1})", nullptr},
      {R"([01])", nullptr},
      {R"([1.])", nullptr},
      {R"([-])", nullptr},
      {R"([tru])", nullptr},
      {R"(["\x"])", nullptr},
      {R"(["\ud800"])", nullptr},
      {R"(["\udc00\ud800"])", nullptr},
      {R"(["\u12"])", nullptr},
      {"[\"tab\there\"]", nullptr},
      {"[\"\xc3\"]", nullptr},
      {"[\"\xed\xa0\x80\"]", nullptr},
      {R"({"a":1} {"b":2})", nullptr},
      {R"({"a":1)", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    std::string out;
    // The bracket case opens 514 arrays; the outermost is level 0, so the innermost is level 513,
    // one past the limit of 512.
    const bool taken = append_canonical_text(out, c.text, kMaxJsonNesting);
    EXPECT_EQ(taken, c.canonical != nullptr) << c.text;
    if (taken) {
      EXPECT_EQ(out, c.canonical) << c.text;
      // An empty optional never equals a string, so this also fails if the full parser refuses a
      // text that was taken.
      EXPECT_EQ(by_full_parser(c.text), out) << c.text;
    }
  }
}

TEST(JsonReader, WalksAKnownShape) {
  const std::string text = R"( {"name" : "Q\u0033", "rows": [ {"x":2,"w":[1]}, {} ], "gone": null } )";
  ASSERT_TRUE(is_valid_utf8(text));
  JsonReader in(text);
  std::string key, name;
  std::vector<std::string> rows;
  std::vector<std::string> keys;
  // The callback has to consume the value of the key it is given and say whether that worked; a
  // key other than name or rows passes only with null.
  const bool read = in.object(key, [&](const std::string& k) {
    keys.push_back(k);
    if (k == "name") return in.string(name);
    // Each row is written into its own new string, which is filled before the next emplace_back
    // can move the strings.
    if (k == "rows") return in.array([&] { return in.canonical(rows.emplace_back(), 4); });
    return in.take_null();
  });
  ASSERT_TRUE(read);
  EXPECT_TRUE(in.at_end());
  EXPECT_EQ(keys, (std::vector<std::string>{"name", "rows", "gone"}));
  EXPECT_EQ(name, "Q3");
  EXPECT_EQ(rows, (std::vector<std::string>{R"({"w":[1],"x":2})", "{}"}));

  JsonReader trailing(R"({} [)");
  // With no key to hand over, the refusing callback does not matter. The bracket left over is for
  // at_end to notice.
  EXPECT_TRUE(trailing.object(key, [](const std::string&) { return false; }));
  EXPECT_FALSE(trailing.at_end());
}

}  // namespace
}  // namespace tallowin::vault
