/*
 * Carries a Vault's content between JSON and the structs in memory. Reading goes from the list of
 * tables down to each table's columns and rows and stops at the first level that fails, passing a
 * message with the path of the bad value back up. Writing goes through `VaultJsonWriter`, which
 * appends to a string its caller owns and remembers in `at_` and `first_` which brackets are open
 * and whether a comma is due. Its calls must therefore come as table, columns, rows, and
 * `finish()` last. The number and white space helpers at the end work on plain text and share no
 * state with the rest.
 */
#include "vault/vault_data.h"

#include <array>
#include <limits>
#include <utility>

#include "vault/json_text.h"

namespace tallowin::vault {
namespace {

// The `columns` property comes from the page unchecked, so entries of another shape are passed
// over instead of failing. Only one level is searched: a kind nested two levels down is not found.
bool has_kind(const VaultColumn& column, std::string_view kind) {
  if (column.kind == kind) return true;
  auto sub = column.properties.find("columns");
  if (sub == column.properties.end() || !sub->is_array()) return false;
  for (const nlohmann::json& element : *sub) {
    if (!element.is_object()) continue;
    auto k = element.find("kind");
    if (k != element.end() && k->is_string() && k->get_ref<const std::string&>() == kind) return true;
  }
  return false;
}

// Pulls a required text out of `object`, or says where it is missing.
std::optional<std::string> text_at(const OrderedJson& object, const char* key, const std::string& where,
                                   std::string& problem) {
  // An empty text passes; a missing key, null or a number does not.
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) {
    problem = where + "." + key + " must be text";
    return std::nullopt;
  }
  return it->get<std::string>();
}

// The pointer leads into `object`, so it holds only while `object` lives unchanged.
const OrderedJson* list_at(const OrderedJson& object, const char* key, const std::string& where, std::string& problem) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_array()) {
    problem = where + "." + key + " must be a list";
    return nullptr;
  }
  return &*it;
}

std::optional<VaultTable> table_from_json(const OrderedJson& json, const std::string& where, std::string& problem) {
  if (!json.is_object()) {
    problem = where + " must be an object";
    return std::nullopt;
  }
  VaultTable table;
  auto id = text_at(json, "id", where, problem);
  auto name = text_at(json, "name", where, problem);
  // Both keys are looked up before this test, so when both are missing the message names `name`,
  // the later one. The same goes for `columns` and `rows` below.
  if (!id || !name) return std::nullopt;
  table.id = *id;
  table.name = *name;
  // A null category counts as a missing one and leaves the text empty.
  if (auto c = json.find("category"); c != json.end() && !c->is_null()) {
    if (!c->is_string()) {
      problem = where + ".category must be text";
      return std::nullopt;
    }
    table.category = c->get<std::string>();
  }
  const OrderedJson* columns = list_at(json, "columns", where, problem);
  const OrderedJson* rows = list_at(json, "rows", where, problem);
  if (!columns || !rows) return std::nullopt;

  for (std::size_t i = 0; i < columns->size(); ++i) {
    auto column = vault_column_from_json((*columns)[i], where + ".columns[" + std::to_string(i) + "]");
    if (!column) {
      problem = column.error();
      return std::nullopt;
    }
    table.columns.push_back(std::move(*column));
  }
  for (std::size_t i = 0; i < rows->size(); ++i) {
    const OrderedJson& r = (*rows)[i];
    // Paths grow as the reading descends: a bad fourth row of the first table is reported as
    // "tables[0].rows[3].cells must be an object".
    const std::string at = where + ".rows[" + std::to_string(i) + "]";
    if (!r.is_object()) {
      problem = at + " must be an object";
      return std::nullopt;
    }
    auto rid = text_at(r, "id", at, problem);
    if (!rid) return std::nullopt;
    auto cells = r.find("cells");
    if (cells == r.end() || !cells->is_object()) {
      problem = at + ".cells must be an object";
      return std::nullopt;
    }
    if (!within_json_nesting(*cells)) {
      problem = std::string(kCellTooDeep);
      return std::nullopt;
    }
    // The cells become text here, with sorted keys: {"b":1,"a":2} is kept as {"a":2,"b":1}.
    table.rows.push_back({*rid, canonical_json(*cells)});
  }
  return table;
}

}  // namespace

Result<VaultColumn> vault_column_from_json(const OrderedJson& json, const std::string& where) {
  if (!json.is_object()) return Failure{where + " must be an object"};
  std::string problem;
  auto id = text_at(json, "id", where, problem);
  auto name = text_at(json, "name", where, problem);
  auto kind = text_at(json, "kind", where, problem);
  if (!id || !name || !kind) return Failure{problem};
  if (!within_json_nesting(json)) return Failure{std::string(kColumnTooDeep)};
  VaultColumn column{std::move(*id), std::move(*name), std::move(*kind)};
  // The three fixed keys stay out of `properties` because the writer puts them down itself; left
  // in, they would appear twice in the column's object.
  for (const auto& [key, value] : json.items())
    if (key != "id" && key != "name" && key != "kind") column.properties[key] = nlohmann::json(value);
  return column;
}

// Ids are not compared with one another here; in the Vault file they are primary keys.
Result<VaultData> vault_data_from_json(const OrderedJson& json) {
  std::string problem;
  if (!json.is_object()) return Failure{"the Vault must be an object"};
  auto it = json.find("tables");
  if (it == json.end() || !it->is_array()) return Failure{"tables must be a list"};
  const OrderedJson* tables = &*it;
  VaultData data;
  data.tables.reserve(tables->size());
  for (std::size_t i = 0; i < tables->size(); ++i) {
    auto table = table_from_json((*tables)[i], "tables[" + std::to_string(i) + "]", problem);
    if (!table) return Failure{problem};
    data.tables.push_back(std::move(*table));
  }
  return data;
}

std::string vault_data_to_json(const VaultData& data) {
  std::string out;
  VaultJsonWriter writer(out);
  for (const VaultTable& table : data.tables) {
    writer.table(table.id, table.name, table.category);
    for (const VaultColumn& column : table.columns)
      writer.column(column.id, column.name, column.kind, column.properties);
    for (const VaultRow& row : table.rows) writer.row(row.id, row.cells);
  }
  writer.finish();
  return out;
}

// An earlier table is closed first. `start_rows()` makes sure it has a `rows` list even when it
// had no rows, and "]}," then ends that list and the table.
void VaultJsonWriter::table(std::string_view id, std::string_view name, std::string_view category) {
  if (at_ != At::kTables) {  // after an earlier table
    start_rows();
    out_ += "]},";
  }
  out_ += "{\"id\":";
  append_json_string(out_, id);
  out_ += ",\"name\":";
  append_json_string(out_, name);
  out_ += ",\"category\":";
  append_json_string(out_, category);
  out_ += ",\"columns\":[";
  at_ = At::kColumns;
  first_ = true;
}

// Must come before the table's first row: `at_` is not checked, and a later column would land in
// the `rows` list.
void VaultJsonWriter::column(std::string_view id, std::string_view name, std::string_view kind,
                             const nlohmann::json& properties) {
  if (!std::exchange(first_, false)) out_ += ',';
  out_ += "{\"id\":";
  append_json_string(out_, id);
  out_ += ",\"name\":";
  append_json_string(out_, name);
  out_ += ",\"kind\":";
  append_json_string(out_, kind);
  for (const auto& [key, value] : properties.items()) {  // ascending
    out_ += ',';
    append_json_string(out_, key);
    out_ += ':';
    append_canonical_json(out_, value);
  }
  out_ += '}';
}

// Does nothing once the rows are open, so each caller may call it without asking. Resetting
// `first_` keeps a comma from the columns out of the new list.
void VaultJsonWriter::start_rows() {
  if (at_ != At::kColumns) return;
  out_ += "],\"rows\":[";
  at_ = At::kRows;
  first_ = true;
}

void VaultJsonWriter::row(std::string_view id, std::string_view cells) {
  start_rows();
  if (!std::exchange(first_, false)) out_ += ',';
  out_ += "{\"id\":";
  append_json_string(out_, id);
  out_ += ",\"cells\":";
  out_ += cells;
  out_ += '}';
}

VaultJsonWriter::Mark VaultJsonWriter::mark() const { return {out_.size(), at_, first_}; }

// The state goes back with the text. A mark taken after the columns has `at_` at kColumns, so the
// cut also removes the opening of `rows` and the next row writes it again.
void VaultJsonWriter::rewind(const Mark& mark) {
  out_.resize(mark.size);
  at_ = mark.at;
  first_ = mark.first;
}

// The first "]}" ends the last table, the second the list of tables and the whole object. Without
// a table the text is {"tables":[]}.
void VaultJsonWriter::finish() {
  if (at_ != At::kTables) {
    start_rows();
    out_ += "]}";
  }
  out_ += "]}";
}

int format_version(const VaultData& data) {
  struct Level {
    int version;
    std::array<std::string_view, 2> kinds;
  };
  // Highest version first, so the first match is the answer: a Vault with both a list and a files
  // column gives 4.
  static constexpr Level kLevels[] = {{4, {"files", ""}}, {3, {"links", ""}}, {2, {"list", "subtable"}}};
  for (const Level& level : kLevels)
    for (const VaultTable& table : data.tables)
      for (const VaultColumn& column : table.columns)
        for (std::string_view kind : level.kinds)
          if (!kind.empty() && has_kind(column, kind)) return level.version;
  return 1;
}

std::string canonical_json(const nlohmann::json& value) {
  std::string out;
  append_canonical_json(out, value);
  return out;
}

std::string canonical_json(const OrderedJson& value) {
  std::string out;
  append_canonical_json(out, value);
  return out;
}

std::optional<std::int64_t> parse_i64(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  // Catches an empty text and a lone sign alike.
  if (text.empty()) return std::nullopt;
  // Accumulate as a negative number so that the minimum value fits.
  std::int64_t value = 0;
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const int digit = c - '0';
    // Tests before multiplying, since signed overflow is undefined. Division rounds toward zero,
    // which makes the limit exact: from -922337203685477580 the digit 8 still fits and gives the
    // minimum, while 9 is refused.
    if (value < (kMin + digit) / 10) return std::nullopt;
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart, so 9223372036854775808 without a minus is refused.
    if (value == kMin) return std::nullopt;
    value = -value;
  }
  return value;
}

namespace {

// The length of the white space character that starts `text`, or 0. White
// space is what the page's trim() removes: tab to carriage return, the
// Unicode space separators (the space and the no-break spaces among them),
// the line and paragraph separators and the byte order mark.
std::size_t space_at(std::string_view text) {
  if (text.empty()) return 0;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 == ' ' || (b0 >= '\t' && b0 <= '\r')) return 1;
  // Other ASCII characters and bytes that cannot lead a longer character end here.
  if (b0 < 0xC2) return 0;
  const std::size_t length = b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
  if (text.size() < length) return 0;
  char32_t c = length == 2 ? b0 & 0x1F : length == 3 ? b0 & 0x0F : b0 & 0x07;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return 0;
    // Each further byte adds six bits: C2 A0 starts as 0x02 and becomes 0xA0, the no-break space.
    c = (c << 6) | (b & 0x3F);
  }
  const bool space = c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 ||
                     c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
  return space ? length : 0;
}

// The length of the white space character that ends `text`, or 0.
std::size_t space_before_end(std::string_view text) {
  // A UTF-8 character is at most four bytes; find where the last one starts.
  for (std::size_t length = 1; length <= 4 && length <= text.size(); ++length) {
    const auto b = static_cast<unsigned char>(text[text.size() - length]);
    if ((b & 0xC0) == 0x80) continue;
    // The character must reach exactly to the end. E3 80 80 is found at length 3 and matches; a
    // space followed by a stray 80 gives 1 against 2 and stays.
    return space_at(text.substr(text.size() - length)) == length ? length : 0;
  }
  return 0;
}

}  // namespace

// Both helpers return 0 for an empty text, so the loops also end when everything was white space.
std::string trim(std::string_view text) {
  while (std::size_t n = space_at(text)) text.remove_prefix(n);
  while (std::size_t n = space_before_end(text)) text.remove_suffix(n);
  return std::string(text);
}

}  // namespace tallowin::vault
