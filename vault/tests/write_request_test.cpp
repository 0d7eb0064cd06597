/*
 * Holds the direct reader of vault_write calls against the ordinary route through parsed JSON.
 * Each text goes through both, and each route's outcome is flattened into one string, so equal
 * strings mean the same path and the same Vault. The direct reader may decline a text, which
 * counts as correct where a case says so, but whatever it takes must match the ordinary result.
 * The same comparison is then made for a Vault's JSON on its own, without the call around it.
 */
#include "vault/write_request.h"

#include <gtest/gtest.h>

#include "core/bridge/call_json.h"
#include "core/bridge/command_table.h"
#include "vault/vault_commands.h"

namespace tallowin::vault {
namespace {

// What the ordinary way makes of a vault_write call's text: the command
// table's checks, then vault_data_from_json. The path and the Vault's JSON,
// or the failure.
std::string ordinary(std::string_view text) {
  // Uses the real registration, so the argument rules applied here are those of the vault_write
  // command itself.
  CommandTable table;
  add_vault_commands(table);
  Json args = parse_call_json(text);
  // Each kind of failure returns a text of its own, none of them in the form of a path and a
  // Vault, so a call the direct reader wrongly accepts shows up as a mismatch.
  if (args.is_discarded()) return "unreadable";
  if (auto rejection = check_arguments(*table.find("vault_write"), args)) return *rejection;
  auto data = vault_data_from_json(args["data"]);
  if (!data) return data.error();
  return args["path"].get<std::string>() + " " + vault_data_to_json(*data);
}

std::string fast(std::string_view text) {
  // An empty result means the reader declined; it gives no reason, so "left" stands for all such
  // cases.
  auto request = read_write_request(text);
  return request ? request->path + " " + vault_data_to_json(request->data) : "left";
}

std::string call(std::string_view data) { return R"({"path":"/v","data":)" + std::string(data) + "}"; }
// Builds a Vault with one table and no category. Rows and columns are pasted in as raw JSON, which
// lets a case pass in malformed or unexpected content.
std::string table(std::string_view rows, std::string_view columns = "[]") {
  return R"({"tables":[{"id":"t","name":"T","columns":)" + std::string(columns) + R"(,"rows":)" + std::string(rows) +
         "}]}";
}
// Builds lists inside lists: nested(3) is [[[]]].
std::string nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

// The reader either takes a call and reads it exactly as the ordinary way
// does, or leaves it; it never takes what the ordinary way refuses.
TEST(WriteRequest, ReadsWhatTheOrdinaryWayReadsOrLeavesIt) {
  struct Case {
    const char* label;
    std::string text;
    bool taken;
  };
  // Numbers mark one boundary between the groups: 18446744073709551616 is one more than an
  // unsigned 64-bit integer holds but still fits a double, so it is taken, while 1e400 exceeds a
  // double and is left. Repeated keys are left both in a row and inside its cells, and so is
  // nesting 600 deep.
  const Case cases[] = {
      {"no tables", call(R"({"tables":[]})"), true},
      {"the page's shape",
       call(table(R"([{"id":"r1","cells":{"c2":[{"url":"u","label":"L"}],"c1":62.5}},
                                         {"cells":{},"id":"r2"}])",
                  R"([{"id":"c1","name":"N","kind":"number"},
                                          {"kind":"list","options":["b","a"],"id":"c2","name":"L","b":{"y":1,"x":2}}])")),
       true},
      {"keys in any order, spaces", R"( { "data" : { "tables" : [ { "rows" : [ ] , "category" : " Work " ,
           "columns" : [ ] , "name" : "T" , "id" : "t" } ] } , "path" : "/v\u00e9" } )",
       true},
      {"category null", call(R"({"tables":[{"id":"t","name":"T","category":null,"columns":[],"rows":[]}]})"), true},
      {"escapes and numbers",
       call(table(R"([{"id":"r\"1","cells":{"a":"\u00e9\n","b":[1e5,-0,18446744073709551616]}}])")), true},
      // Left, though the ordinary way reads them.
      {"an argument it does not expect", R"({"path":"/v","data":{"tables":[]},"more":1})", false},
      {"a key it does not expect in a row", call(table(R"([{"id":"r","cells":{},"x":1}])")), false},
      {"a repeated key in cells", call(table(R"([{"id":"r","cells":{"a":1,"a":2}}])")), false},
      {"a repeated id", call(table(R"([{"id":"r","id":"s","cells":{}}])")), false},
      {"a number beyond double", call(table(R"([{"id":"r","cells":{"a":1e400}}])")), false},
      // Refused by the ordinary way.
      {"malformed", R"({"path":"/v","data":{"tables":[]},})", false},
      {"something after it", call(R"({"tables":[]})") + "x", false},
      {"not UTF-8", "{\"path\":\"/v\xff\",\"data\":{\"tables\":[]}}", false},
      {"a lone surrogate", call(table(R"([{"id":"r","cells":{"a":"\ud800"}}])")), false},
      {"not an object", R"([1])", false},
      {"no path", R"({"data":{"tables":[]}})", false},
      {"path not text", R"({"path":1,"data":{"tables":[]}})", false},
      {"no tables", call("{}"), false},
      {"table without id", call(R"({"tables":[{"name":"T","columns":[],"rows":[]}]})"), false},
      {"category a number", call(R"({"tables":[{"id":"t","name":"T","category":3,"columns":[],"rows":[]}]})"), false},
      {"column without kind", call(table("[]", R"([{"id":"c","name":"C"}])")), false},
      {"cells a list", call(table(R"([{"id":"r","cells":[]}])")), false},
      {"cells too deep", call(table(R"([{"id":"r","cells":{"a":)" + nested(600) + "}}]")), false},
      {"column too deep", call(table("[]", R"([{"id":"c","name":"C","kind":"k","x":)" + nested(600) + "}]")), false},
  };
  for (const Case& c : cases) {
    const std::string expected = ordinary(c.text);
    const std::string read = fast(c.text);
    // Adds the ordinary outcome to the message, which tells whether a wrongly left text was
    // readable at all.
    EXPECT_EQ(read != "left", c.taken) << c.label << ": " << expected;
    // A declined text has no result to compare.
    if (read != "left") {
      EXPECT_EQ(read, expected) << c.label;
    }
  }
}

TEST(WriteRequest, ReadsTheVaultAloneInTheSameWay) {
  // The bare Vault, without the path and data keys of a call. The cells have b before a to show
  // the sorting below.
  const std::string data = table(R"([{"id":"r1","cells":{"b":2,"a":1}}])");
  auto read = read_vault_data(data);
  ASSERT_TRUE(read);
  // Both routes must lead to the same JSON, as for whole calls.
  EXPECT_EQ(vault_data_to_json(*read), vault_data_to_json(*vault_data_from_json(OrderedJson::parse(data))));
  EXPECT_EQ(read->tables[0].rows[0].cells, R"({"a":1,"b":2})");
  // A whole call is not a Vault: its top level holds path and data where tables is expected.
  EXPECT_FALSE(read_vault_data(call(R"({"tables":[]})")));
}

}  // namespace
}  // namespace tallowin::vault
