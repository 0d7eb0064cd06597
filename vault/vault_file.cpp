#include "vault/vault_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "vault/json_text.h"

namespace tallowin::vault {
namespace {

// Runs as one batch; it begins with a line break.
constexpr const char* kSchema = R"(
CREATE TABLE IF NOT EXISTS vault_info (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS vault_tables (
  id TEXT PRIMARY KEY,
  name TEXT NOT NULL,
  position INTEGER NOT NULL,
  category TEXT NOT NULL DEFAULT ''
);
CREATE TABLE IF NOT EXISTS vault_columns (
  id TEXT PRIMARY KEY,
  table_id TEXT NOT NULL REFERENCES vault_tables(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  kind TEXT NOT NULL,
  position INTEGER NOT NULL,
  options TEXT NOT NULL DEFAULT '{}'
);
CREATE TABLE IF NOT EXISTS vault_rows (
  id TEXT PRIMARY KEY,
  table_id TEXT NOT NULL REFERENCES vault_tables(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  cells TEXT NOT NULL
);
)";

constexpr const char* kNotFound = "The Vault file was not found. It may have been moved or deleted.";
constexpr const char* kNotVault = "That file is not a Tallowin Vault.";
constexpr const char* kTooNew = "This Vault was saved by a newer Tallowin. Update the app to open it.";

// The system's sentence for `error`, as it reads in English.
std::string system_reason(int error) {
  char buffer[256];
  return strerror_r(error, buffer, sizeof buffer);
}

// The one value a single-row query yields, or nothing for no row or a failure.
std::optional<std::string> single_text(Database& db, std::string_view sql) {
  auto stmt = db.prepare(sql);
  if (!stmt) return std::nullopt;
  auto row = stmt->step();
  if (!row || !row.value()) return std::nullopt;
  return stmt->column_text(0);
}

// The probe must yield a row exactly when the column exists. SQLite's ADD COLUMN has no IF NOT
// EXISTS form, so running the ALTER on an up-to-date file would fail with a duplicate column
// error.
Status add_column_if_missing(Database& db, std::string_view probe, const std::string& alter) {
  auto stmt = db.prepare(probe);
  if (!stmt) return Failure{stmt.error()};
  auto row = stmt->step();
  if (!row) return Failure{row.error()};
  if (row.value()) return {};
  return db.exec(alter);
}

// A stored object text as the page can take it: texts the page would read
// differently (a lone surrogate, bytes that are not UTF-8) are repaired, so
// that what it saves back is what it read; anything else comes as "{}".
std::string object_text(std::string text) {
  switch (check_json_object_text(text)) {
    case JsonObjectText::kValid:
      return text;
    case JsonObjectText::kRepairable:
      if (std::string repaired = repair_json_text(text); is_json_object_text(repaired)) return repaired;
      [[fallthrough]];
    case JsonObjectText::kInvalid:
      break;
  }
  return "{}";
}

nlohmann::json parse_object(const std::string& text) {
  nlohmann::json parsed = nlohmann::json::parse(object_text(text), nullptr, false);
  return parsed.is_object() ? parsed : nlohmann::json::object();
}

Status write_content(Database& db, const VaultData& data) {
  RETURN_IF_FAILED(db.exec("DELETE FROM vault_rows; DELETE FROM vault_columns; DELETE FROM vault_tables;"));
  auto tables = db.prepare("INSERT INTO vault_tables (id, name, position, category) VALUES (?1, ?2, ?3, ?4)");
  auto columns = db.prepare(
      "INSERT INTO vault_columns (id, table_id, name, kind, position, options) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
  auto rows = db.prepare("INSERT INTO vault_rows (id, table_id, position, cells) VALUES (?1, ?2, ?3, ?4)");
  RETURN_IF_FAILED(tables);
  RETURN_IF_FAILED(columns);
  RETURN_IF_FAILED(rows);
  for (std::size_t t = 0; t < data.tables.size(); ++t) {
    const VaultTable& table = data.tables[t];
    RETURN_IF_FAILED(tables->run_with(table.id, table.name, static_cast<std::int64_t>(t), trim(table.category)));
    for (std::size_t c = 0; c < table.columns.size(); ++c) {
      const VaultColumn& column = table.columns[c];
      RETURN_IF_FAILED(columns->run_with(column.id, table.id, column.name, column.kind, static_cast<std::int64_t>(c),
                                         canonical_json(column.properties)));
    }
    for (std::size_t r = 0; r < table.rows.size(); ++r) {
      const VaultRow& row = table.rows[r];
      RETURN_IF_FAILED(rows->run_with(row.id, table.id, static_cast<std::int64_t>(r), row.cells));
    }
  }
  auto version = db.prepare(
      "INSERT INTO vault_info (key, value) VALUES ('version', ?1) "
      "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  RETURN_IF_FAILED(version);
  return version->run_with(std::to_string(format_version(data)));
}

Status write_schema(Database& db) {
  RETURN_IF_FAILED(db.exec(kSchema));
  auto mark = db.prepare("INSERT INTO vault_info (key, value) VALUES ('app', ?1), ('version', ?2)");
  RETURN_IF_FAILED(mark);
  return mark->run_with(std::string_view(kVaultMark), std::string_view("1"));
}

// Hands `sink` the rows of table `id` that `rows` selects (id, cells and,
// when `in_order` is given, the position or null when it is not an integer).
// With `in_order`, it stops at the first row whose position is not above the
// one before and says whether all came in ascending positions.
template <typename Sink>
Status read_rows(Statement& rows, const std::string& id, Sink& sink, bool* in_order) {
  RETURN_IF_FAILED(rows.reset());
  RETURN_IF_FAILED(rows.bind(1, id));
  std::optional<std::int64_t> last;
  for (;;) {
    auto row = rows.step();
    RETURN_IF_FAILED(row);
    if (!row.value()) break;
    if (in_order) {
      const auto position = rows.column_optional_int(2);
      if (!position || (last && *position <= *last)) {
        *in_order = false;
        return {};
      }
      last = position;
    }
    sink.row(rows.column_text(0), object_text(rows.column_text(1)));
  }
  if (in_order) *in_order = true;
  return {};
}

// Reads the whole content in order, handing `sink` each table, then that
// table's columns and rows. A column's options and a row's cells that are
// not a JSON object's text come as an empty object.
template <typename Sink>
Status read_content(Database& db, Sink& sink) {
  struct Table {
    std::string id, name, category;
  };
  std::vector<Table> tables;
  auto list = db.prepare("SELECT id, name, category FROM vault_tables ORDER BY position");
  RETURN_IF_FAILED(list);
  for (;;) {
    auto row = list->step();
    RETURN_IF_FAILED(row);
    if (!row.value()) break;
    tables.push_back({list->column_text(0), list->column_text(1), list->column_text(2)});
  }
  auto columns = db.prepare("SELECT id, name, kind, options FROM vault_columns WHERE table_id = ?1 ORDER BY position");
  // A save stores rows in the order of their positions, so reading them in
  // the order they are stored spares sorting the whole table; rows stored in
  // another order are read again, sorted.
  auto stored_rows = db.prepare(
      "SELECT id, cells, CASE WHEN typeof(position) = 'integer' THEN position END "
      "FROM vault_rows WHERE table_id = ?1 ORDER BY rowid");
  auto sorted_rows = db.prepare("SELECT id, cells FROM vault_rows WHERE table_id = ?1 ORDER BY position");
  RETURN_IF_FAILED(columns);
  RETURN_IF_FAILED(stored_rows);
  RETURN_IF_FAILED(sorted_rows);
  for (const Table& table : tables) {
    sink.table(table.id, table.name, table.category);
    RETURN_IF_FAILED(columns->reset());
    RETURN_IF_FAILED(columns->bind(1, table.id));
    for (;;) {
      auto row = columns->step();
      RETURN_IF_FAILED(row);
      if (!row.value()) break;
      sink.column(columns->column_text(0), columns->column_text(1), columns->column_text(2),
                  parse_object(columns->column_text(3)));
    }
    const auto mark = sink.mark();
    bool in_order = false;
    RETURN_IF_FAILED(read_rows(*stored_rows, table.id, sink, &in_order));
    if (!in_order) {
      sink.rewind(mark);
      RETURN_IF_FAILED(read_rows(*sorted_rows, table.id, sink, nullptr));
    }
  }
  return {};
}

}  // namespace

Status create_vault_file(const std::filesystem::path& path) {
  struct stat info;
  if (lstat(path.c_str(), &info) == 0 && unlink(path.c_str()) != 0) return Failure{"Could not replace that file."};
  // The file is made here, readable by its owner alone, before the database
  // library opens it: its journal takes the same mode, and a refusal comes
  // with the system's reason.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return Failure{"Could not create the Vault file: " + system_reason(errno) + "."};
  ::close(fd);
  auto db = Database::open(path.string(), Database::Mode::kCreate);
  if (!db) return Failure{"Could not create the Vault file."};
  // One transaction: one wait for the disk instead of one per table, and a
  // file that is a whole Vault or none.
  RETURN_IF_FAILED(db->exec("BEGIN"));
  Status made = write_schema(*db);
  if (made.ok()) made = db->exec("COMMIT");
  if (!made.ok() && db->in_transaction()) (void)db->exec("ROLLBACK");
  return made;
}

Result<Database> open_vault(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec) || std::filesystem::is_directory(path, ec)) return Failure{kNotFound};
  auto db = Database::open(path.string(), Database::Mode::kExisting);
  if (!db) return Failure{"Could not open that file."};
  if (single_text(*db, "SELECT value FROM vault_info WHERE key = 'app'") != kVaultMark) return Failure{kNotVault};
  if (auto version = single_text(*db, "SELECT value FROM vault_info WHERE key = 'version'")) {
    auto number = parse_i64(*version);
    if (number && *number > kNewestVersion) return Failure{kTooNew};
  }
  RETURN_IF_FAILED(db->exec("PRAGMA foreign_keys = ON;"));
  RETURN_IF_FAILED(add_column_if_missing(*db, "SELECT 1 FROM pragma_table_info('vault_columns') WHERE name = 'options'",
                                         "ALTER TABLE vault_columns ADD COLUMN options TEXT NOT NULL DEFAULT '{}';"));
  RETURN_IF_FAILED(add_column_if_missing(*db, "SELECT 1 FROM pragma_table_info('vault_tables') WHERE name = 'category'",
                                         "ALTER TABLE vault_tables ADD COLUMN category TEXT NOT NULL DEFAULT '';"));
  return std::move(db).value();
}

Result<VaultData> read_vault(Database& db) {
  struct Collect {
    VaultData data;
    void table(std::string id, std::string name, std::string category) {
      data.tables.push_back({std::move(id), std::move(name), std::move(category), {}, {}});
    }
    void column(std::string id, std::string name, std::string kind, nlohmann::json properties) {
      data.tables.back().columns.push_back({std::move(id), std::move(name), std::move(kind), std::move(properties)});
    }
    void row(std::string id, std::string cells) {
      data.tables.back().rows.push_back({std::move(id), std::move(cells)});
    }
    std::size_t mark() const { return data.tables.back().rows.size(); }
    void rewind(std::size_t rows) { data.tables.back().rows.resize(rows); }
  } collect;
  RETURN_IF_FAILED(read_content(db, collect));
  return std::move(collect.data);
}

Result<std::string> read_vault_json(Database& db) {
  struct Write {
    std::string text;
    VaultJsonWriter writer{text};
    void table(const std::string& id, const std::string& name, const std::string& category) {
      writer.table(id, name, category);
    }
    void column(const std::string& id, const std::string& name, const std::string& kind,
                const nlohmann::json& properties) {
      writer.column(id, name, kind, properties);
    }
    void row(const std::string& id, const std::string& cells) { writer.row(id, cells); }
    VaultJsonWriter::Mark mark() const { return writer.mark(); }
    void rewind(const VaultJsonWriter::Mark& mark) { writer.rewind(mark); }
  } write;
  RETURN_IF_FAILED(read_content(db, write));
  write.writer.finish();
  return std::move(write.text);
}

namespace {

// Why a save to `path` cannot work, when the file or its folder (where the
// save's journal goes) may not be written; nothing otherwise.
std::optional<std::string> read_only_reason(const std::filesystem::path& path) {
  const auto refused = [](const std::filesystem::path& entry, int mode) {
    return ::faccessat(AT_FDCWD, entry.c_str(), mode, AT_EACCESS) != 0 &&
           (errno == EACCES || errno == EROFS || errno == EPERM);
  };
  if (refused(path, W_OK)) return "This Vault file is read-only, so your changes cannot be saved to it.";
  if (refused(path.has_parent_path() ? path.parent_path() : std::filesystem::path("."), W_OK | X_OK))
    return "The folder of this Vault file is read-only, so your changes cannot be saved there.";
  return std::nullopt;
}

}  // namespace

Status save_vault_file(const std::filesystem::path& path, const VaultData& data) {
  auto db = open_vault(path);
  if (!db) return Failure{db.error()};
  Status written = write_vault(*db, data);
  if (written.ok()) return written;
  return Failure{read_only_reason(path).value_or(written.error())};
}

Status write_vault(Database& db, const VaultData& data) {
  RETURN_IF_FAILED(db.exec("BEGIN DEFERRED"));
  Status written = write_content(db, data);
  if (written.ok()) written = db.exec("COMMIT");
  if (!written.ok() && db.in_transaction()) (void)db.exec("ROLLBACK");
  return written;
}

}  // namespace tallowin::vault
