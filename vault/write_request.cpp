/*
 * Reads a save in one forward pass over the text, filling the tables directly and building JSON
 * values only for columns. Each level passes an object or array callback to the one below:
 * request, data, table, then column or row. They share one JsonReader, whose position moves on
 * with each value, and one scratch string, cleared before each use. A false from a reader is
 * passed up until the entry point returns nothing, dropping whatever was already filled.
 */
#include "vault/write_request.h"

#include "vault/json_reader.h"
#include "vault/json_text.h"

namespace tallowin::vault {
namespace {

// Each reader below takes one value of the page's shape and gives up on
// anything else, a repeated or unexpected key included.

bool read_column(JsonReader& in, std::string& scratch, VaultTable& table) {
  // A table has a few columns: they are checked as a whole and read by a
  // full parser, as vault_data_from_json reads them.
  const char* start = in.position();
  scratch.clear();
  if (!in.canonical(scratch, kMaxJsonNesting) || scratch.front() != '{') return false;
  // The scratch text is not used here: canonical() has moved the reader past the value, so the
  // parser gets the source bytes between the two positions. The final false makes a parse error
  // yield a discarded value instead of an exception.
  const auto parsed =
      OrderedJson::parse(std::string_view(start, static_cast<std::size_t>(in.position() - start)), nullptr, false);
  auto column = vault_column_from_json(parsed, "");
  if (!column) return false;
  table.columns.push_back(std::move(*column));
  return true;
}

bool read_row(JsonReader& in, std::string& scratch, VaultTable& table) {
  VaultRow row;
  bool id = false, cells = false;
  std::string key;
  const bool read = in.object(key, [&](const std::string& k) {
    // The flag is set only once the value is read. A second "id" fails this test, drops to the
    // next line and is refused there as not being "cells".
    if (k == "id" && !id) return id = in.string(row.id);
    if (k != "cells" || cells) return false;
    scratch.clear();
    if (!in.canonical(scratch, kMaxJsonNesting) || scratch.front() != '{') return false;
    row.cells.assign(scratch);  // the scratch grew in steps; the row keeps only what it needs
    return cells = true;
  });
  if (!read || !id || !cells) return false;
  table.rows.push_back(std::move(row));
  return true;
}

bool read_table(JsonReader& in, std::string& scratch, VaultData& data) {
  VaultTable table;
  bool id = false, name = false, category = false, columns = false, rows = false;
  std::string key;
  const bool read = in.object(key, [&](const std::string& k) {
    if (k == "id" && !id) return id = in.string(table.id);
    if (k == "name" && !name) return name = in.string(table.name);
    // Null leaves the category empty. The key may also be absent, so the check after the loop does
    // not ask for it.
    if (k == "category" && !category) return category = in.take_null() || in.string(table.category);
    if (k == "columns" && !columns) return columns = in.array([&] { return read_column(in, scratch, table); });
    if (k == "rows" && !rows) return rows = in.array([&] { return read_row(in, scratch, table); });
    return false;
  });
  if (!read || !id || !name || !columns || !rows) return false;
  data.tables.push_back(std::move(table));
  return true;
}

bool read_data(JsonReader& in, std::string& scratch, VaultData& data) {
  bool tables = false;
  std::string key;
  return in.object(key, [&](const std::string& k) {
    if (k != "tables" || tables) return false;
    // An object without "tables" leaves the flag false and fails below.
    return tables = in.array([&] { return read_table(in, scratch, data); });
  }) && tables;
}

}  // namespace

std::optional<WriteRequest> read_write_request(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  JsonReader in(text);
  WriteRequest request;
  std::string scratch;
  bool path = false, data = false;
  std::string key;
  const bool read = in.object(key, [&](const std::string& k) {
    if (k == "path" && !path) return path = in.string(request.path);
    if (k == "data" && !data) return data = read_data(in, scratch, request.data);
    return false;
  });
  // Text left after the closing brace also refuses the request.
  if (!read || !path || !data || !in.at_end()) return std::nullopt;
  return request;
}

std::optional<VaultData> read_vault_data(std::string_view text) {
  if (!is_valid_utf8(text)) return std::nullopt;
  JsonReader in(text);
  VaultData data;
  std::string scratch;
  if (!read_data(in, scratch, data) || !in.at_end()) return std::nullopt;
  return data;
}

}  // namespace tallowin::vault
