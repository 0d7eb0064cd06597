// The Vault side of the Vault benchmarks, one step per process so that each
// is timed and its peak memory read from outside:
//   vault_bench generate DIR [ROWS]  writes DIR/data.json (a Vault of ROWS rows, 50 000 unless
//                                    given, x 8 columns as the page sends it) and DIR/reference.sql
//                                    (the same rows as one transaction of INSERTs into the same
//                                    schema, for the sqlite3 shell)
//   vault_bench save DIR             creates DIR/bench.vault and saves data.json into it, as
//                                    vault_write does
//   vault_bench open DIR             opens and reads DIR/bench.vault into the page's JSON, as
//                                    vault_read does
// and the core's share of a call from the page, timed inside the process
// from the call's text in memory to the answer, printed in milliseconds:
//   vault_bench command-save DIR     vault_write of data.json over DIR/bench.vault
//   vault_bench command-open DIR     vault_read of DIR/bench.vault
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "vault/vault_data.h"
#include "vault/vault_file.h"
#include "vault/write_request.h"

namespace fs = std::filesystem;
using namespace tallowin;
using namespace tallowin::vault;

namespace {

constexpr int kRows = 50000;

std::string file_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text(fs::file_size(path), '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  return text;
}

double milliseconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

std::string quote(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

OrderedJson sample_data(int row_count) {
  const char* kinds[] = {"text", "number", "date", "checkbox", "list", "links", "files", "notes"};
  OrderedJson columns = OrderedJson::array();
  for (int c = 0; c < 8; ++c) {
    OrderedJson column = {
        {"id", "c" + std::to_string(c)}, {"name", std::string("Column ") + kinds[c]}, {"kind", kinds[c]}};
    if (std::string(kinds[c]) == "list") column["options"] = OrderedJson::array({"Open", "Doing", "Done"});
    columns.push_back(column);
  }
  OrderedJson rows = OrderedJson::array();
  for (int r = 0; r < row_count; ++r) {
    OrderedJson cells = {
        {"c0", "Label batch " + std::to_string(r) + " for the review queue"},
        {"c1", r * 1.25},
        {"c2", "2026-" + std::to_string(1 + r % 12) + "-" + std::to_string(1 + r % 28)},
        {"c3", r % 2 == 0},
        {"c4", OrderedJson::array({"Open"})},
        {"c5", OrderedJson::array({{{"url", "https://example.org/item/" + std::to_string(r)}, {"label", "Item"}}})},
        {"c6", OrderedJson::array({"attachments/Work/file-" + std::to_string(r) + ".png"})},
        {"c7", "Checked twice; see the notes from the morning meeting about row " + std::to_string(r) + "."},
    };
    rows.push_back({{"id", "row-" + std::to_string(r)}, {"cells", cells}});
  }
  return {
      {"tables", OrderedJson::array(
                     {{{"id", "t1"}, {"name", "Work"}, {"category", "Team"}, {"columns", columns}, {"rows", rows}}})}};
}

int generate(const fs::path& dir, int row_count) {
  fs::create_directories(dir);
  OrderedJson page = sample_data(row_count);
  std::ofstream(dir / "data.json") << page.dump();
  auto data = vault_data_from_json(page);
  std::ofstream sql(dir / "reference.sql");
  // The reference gets the same schema and the same row texts our save writes.
  sql << "CREATE TABLE vault_tables (id TEXT PRIMARY KEY, name TEXT NOT NULL, position INTEGER NOT NULL, category TEXT "
         "NOT NULL DEFAULT '');\n"
         "CREATE TABLE vault_columns (id TEXT PRIMARY KEY, table_id TEXT NOT NULL REFERENCES vault_tables(id) ON "
         "DELETE CASCADE, name TEXT NOT NULL, kind TEXT NOT NULL, position INTEGER NOT NULL, options TEXT NOT NULL "
         "DEFAULT '{}');\n"
         "CREATE TABLE vault_rows (id TEXT PRIMARY KEY, table_id TEXT NOT NULL REFERENCES vault_tables(id) ON DELETE "
         "CASCADE, position INTEGER NOT NULL, cells TEXT NOT NULL);\n"
         "BEGIN;\n";
  const VaultTable& table = data->tables[0];
  sql << "INSERT INTO vault_tables VALUES (" << quote(table.id) << "," << quote(table.name) << ",0,"
      << quote(table.category) << ");\n";
  for (std::size_t c = 0; c < table.columns.size(); ++c)
    sql << "INSERT INTO vault_columns VALUES (" << quote(table.columns[c].id) << ",'t1',"
        << quote(table.columns[c].name) << "," << quote(table.columns[c].kind) << "," << c << ","
        << quote(canonical_json(table.columns[c].properties)) << ");\n";
  for (std::size_t r = 0; r < table.rows.size(); ++r)
    sql << "INSERT INTO vault_rows VALUES (" << quote(table.rows[r].id) << ",'t1'," << r << ","
        << quote(table.rows[r].cells) << ");\n";
  sql << "COMMIT;\n";
  return 0;
}

int save(const fs::path& dir) {
  const std::string text = file_text(dir / "data.json");
  auto data = read_vault_data(text);
  if (!data) return std::fprintf(stderr, "data.json is not a Vault as the page sends it\n"), 1;
  const fs::path file = dir / "bench.vault";
  if (auto s = create_vault_file(file); !s.ok()) return std::fprintf(stderr, "%s\n", s.error().c_str()), 1;
  auto db = open_vault(file);
  if (!db.ok()) return std::fprintf(stderr, "%s\n", db.error().c_str()), 1;
  if (auto s = write_vault(*db, *data); !s.ok()) return std::fprintf(stderr, "%s\n", s.error().c_str()), 1;
  return 0;
}

int open(const fs::path& dir) {
  auto db = open_vault(dir / "bench.vault");
  if (!db.ok()) return std::fprintf(stderr, "%s\n", db.error().c_str()), 1;
  auto page = read_vault_json(*db);
  if (!page.ok()) return std::fprintf(stderr, "%s\n", page.error().c_str()), 1;
  return page->empty() ? 1 : 0;
}

int command_save(const fs::path& dir) {
  const std::string call = "{\"path\":" + OrderedJson((dir / "bench.vault").string()).dump() +
                           ",\"data\":" + file_text(dir / "data.json") + "}";
  const auto start = std::chrono::steady_clock::now();
  auto request = read_write_request(call);
  if (!request) return std::fprintf(stderr, "the call is not a save as the page sends it\n"), 1;
  auto db = open_vault(request->path);
  if (!db.ok()) return std::fprintf(stderr, "%s\n", db.error().c_str()), 1;
  if (auto s = write_vault(*db, request->data); !s.ok()) return std::fprintf(stderr, "%s\n", s.error().c_str()), 1;
  std::printf("%.2f\n", milliseconds_since(start));
  return 0;
}

int command_open(const fs::path& dir) {
  const auto start = std::chrono::steady_clock::now();
  auto db = open_vault(dir / "bench.vault");
  if (!db.ok()) return std::fprintf(stderr, "%s\n", db.error().c_str()), 1;
  auto page = read_vault_json(*db);
  if (!page.ok()) return std::fprintf(stderr, "%s\n", page.error().c_str()), 1;
  std::printf("%.2f\n", milliseconds_since(start));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string verb = argc > 1 ? argv[1] : "";
  if (verb == "generate" && (argc == 3 || argc == 4)) return generate(argv[2], argc == 4 ? std::atoi(argv[3]) : kRows);
  if (argc != 3)
    return std::fprintf(stderr, "usage: vault_bench generate DIR [ROWS] | save|open|command-save|command-open DIR\n"),
           2;
  if (verb == "save") return save(argv[2]);
  if (verb == "open") return open(argv[2]);
  if (verb == "command-save") return command_save(argv[2]);
  if (verb == "command-open") return command_open(argv[2]);
  return 2;
}
