#include "vault_data.h"

#include <gtest/gtest.h>

namespace tallowin::vault {
namespace {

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
  const Json deeper = {{"columns", Json::array({{{"kind", "subtable"},
                                                 {"columns", Json::array({{{"kind", "files"}}})}}})}};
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

TEST(VaultJson, ReadsThePagesShapeAndWritesItBackInOrder) {
  const Json page = Json::parse(R"({"tables":[{"id":"t1","name":"Q3","columns":[
      {"b":2,"kind":"text","a":1,"id":"c1","name":"Title"}],
      "rows":[{"id":"r1","cells":{"c1":"hello"}}]}]})");
  auto data = vault_data_from_json(page);
  ASSERT_TRUE(data.ok()) << data.error();
  EXPECT_EQ(data->tables[0].category, "");
  EXPECT_EQ(vault_data_to_json(*data).dump(),
            R"({"tables":[{"id":"t1","name":"Q3","category":"","columns":[)"
            R"({"id":"c1","name":"Title","kind":"text","a":1,"b":2}],)"
            R"("rows":[{"id":"r1","cells":{"c1":"hello"}}]}]})");
}

TEST(VaultJson, RejectsTheWrongShapeSayingWhere) {
  struct Case {
    const char* json;
    const char* problem;
  };
  const Case cases[] = {
      {R"([])", "the Vault must be an object"},
      {R"({})", "tables must be a list"},
      {R"({"tables":[{"name":"T","columns":[],"rows":[]}]})", "tables[0].id must be text"},
      {R"({"tables":[{"id":"t","name":"T","category":3,"columns":[],"rows":[]}]})",
       "tables[0].category must be text"},
      {R"({"tables":[{"id":"t","name":"T","columns":[{"id":"c","name":"C"}],"rows":[]}]})",
       "tables[0].columns[0].kind must be text"},
      {R"({"tables":[{"id":"t","name":"T","columns":[],"rows":[{"id":"r","cells":[]}]}]})",
       "tables[0].rows[0].cells must be an object"},
      {R"({"tables":[{"id":"t","name":"T","columns":[]}]})", "tables[0].rows must be a list"},
  };
  for (const Case& c : cases) {
    auto data = vault_data_from_json(Json::parse(c.json));
    ASSERT_FALSE(data.ok()) << c.json;
    EXPECT_EQ(data.error(), c.problem);
  }
}

TEST(CanonicalJson, CompactWithKeysInByteOrder) {
  Json cells = Json::parse(R"({"b": 1, "a": [1, 2], "B": {"z": null, "y": "é"}, "ä": true})");
  EXPECT_EQ(canonical_json(cells), R"({"B":{"y":"é","z":null},"a":[1,2],"b":1,"ä":true})");
}

}  // namespace
}  // namespace tallowin::vault
