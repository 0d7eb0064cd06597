// The whole content of a Vault in memory, as the interface edits it, and its
// JSON form on the way to and from the page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/bridge/outcome.h"
#include "core/result.h"

namespace tallowin::vault {

using OrderedJson = nlohmann::ordered_json;

struct VaultColumn {
  std::string id;
  std::string name;
  std::string kind;
  // Every further key of the column, kept as it came; an unordered object
  // keeps its keys in ascending byte order, the order they are written in.
  nlohmann::json properties = nlohmann::json::object();
};

struct VaultRow {
  std::string id;
  std::string cells = "{}";  // a JSON object as text, stored and handed out as it is
};

struct VaultTable {
  std::string id;
  std::string name;
  std::string category;
  std::vector<VaultColumn> columns;
  std::vector<VaultRow> rows;
};

struct VaultData {
  std::vector<VaultTable> tables;
};

// The sentences that refuse values nested deeper than a read can take back.
inline constexpr std::string_view kCellTooDeep = "A cell is nested too deeply to save.";
inline constexpr std::string_view kColumnTooDeep = "A column's settings are nested too deeply to save.";

// Reads the page's JSON. `category` may be missing; every other key is
// required and `cells` must be an object. The failure names what is wrong,
// or is one of the sentences above.
Result<VaultData> vault_data_from_json(const OrderedJson& json);

// One column of the page's JSON; the failure says what is wrong with it,
// naming it by `where` (such as "tables[0].columns[2]"), or is kColumnTooDeep.
Result<VaultColumn> vault_column_from_json(const OrderedJson& json, const std::string& where);

// The page's JSON as compact text: keys in the order id, name, (category,)
// kind, then a column's further keys in ascending order.
std::string vault_data_to_json(const VaultData& data);

// Writes the same text piece by piece, for a reader that goes straight from
// the file to the page: each table, then its columns, then its rows.
class VaultJsonWriter {
 public:
  explicit VaultJsonWriter(std::string& out) : out_(out) { out_ += "{\"tables\":["; }

  void table(std::string_view id, std::string_view name, std::string_view category);
  void column(std::string_view id, std::string_view name, std::string_view kind, const nlohmann::json& properties);
  // `cells` must be a JSON object's text; it is written as it is.
  void row(std::string_view id, std::string_view cells);
  // Ends the text; nothing more may be written.
  void finish();

  // A place in the text, to go back to and write again from there.
  struct Mark;
  Mark mark() const;
  void rewind(const Mark& mark);

 private:
  enum class At { kTables, kColumns, kRows };
  void start_rows();

  std::string& out_;
  At at_ = At::kTables;  // kTables only before the first table
  bool first_ = true;    // no column or row of the table written yet where `at_` stands
};

struct VaultJsonWriter::Mark {
  std::size_t size;
  At at;
  bool first;
};

// The lowest format version that holds `data`: 4 with a files column, 3 with
// links, 2 with list or subtable, else 1. Sub-columns one level down count.
int format_version(const VaultData& data);

// A value as compact JSON text with its objects' keys in ascending byte order.
std::string canonical_json(const nlohmann::json& value);
std::string canonical_json(const OrderedJson& value);

// A signed 64-bit decimal: optional "+" or "-", then digits only.
std::optional<std::int64_t> parse_i64(std::string_view text);

// White space removed at both ends, by the rule of the page's trim(): the
// Unicode space separators, tab to carriage return, the line and paragraph
// separators and the byte order mark.
std::string trim(std::string_view text);

}  // namespace tallowin::vault
