/*
 * Wraps a SQLite connection and its statements in owning objects, and turns result codes into
 * values that carry SQLite's own message. A statement is prepared, bound, stepped and read column
 * by column, then reset before it is used again. The connection is opened without SQLite's mutex,
 * so it and its statements must not be used by two threads at once.
 */
#include "core/storage/sqlite.h"

#include <sqlite3.h>

namespace tallowin {
namespace {

// How long a call waits for another connection's lock before it fails as busy.
constexpr int kBusyTimeoutMs = 5000;

}  // namespace

// With this variant a connection closed while statements remain is freed only when the last of
// them is finalized.
void Database::Close::operator()(sqlite3* db) const { sqlite3_close_v2(db); }
void Statement::Finalize::operator()(sqlite3_stmt* stmt) const { sqlite3_finalize(stmt); }

Result<Database> Database::open(const std::string& path, Mode mode) {
  sqlite3* raw = nullptr;
  // Without the create flag, opening a file that does not exist fails.
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX | (mode == Mode::kCreate ? SQLITE_OPEN_CREATE : 0);
  const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
  Database db(raw);  // owns the handle even when opening failed
  if (rc != SQLITE_OK) {
    // The handle is null only when SQLite could not allocate it, and then the text has to come
    // from the code alone.
    return Failure{raw ? sqlite3_errmsg(raw) : sqlite3_errstr(rc)};
  }
  sqlite3_busy_timeout(raw, kBusyTimeoutMs);
  return db;
}

// Runs several statements separated by semicolons and stops at the first failure; outside a
// transaction, the ones before it stay applied.
Status Database::exec(const std::string& sql) {
  char* message = nullptr;
  if (sqlite3_exec(db_.get(), sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string text = message ? message : last_error();
    sqlite3_free(message);
    return Failure{std::move(text)};
  }
  return {};
}

Result<Statement> Database::prepare(std::string_view sql) {
  sqlite3_stmt* stmt = nullptr;
  // The length is passed because a string_view need not end in a zero. Only the first statement in
  // the text is compiled.
  if (sqlite3_prepare_v2(db_.get(), sql.data(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK) {
    return Failure{last_error()};
  }
  return Statement(db_.get(), stmt);
}

int Database::changes() const { return sqlite3_changes(db_.get()); }

// SQLite turns autocommit off between BEGIN and the end of the transaction. Asking it also covers
// the errors after which it rolls back by itself.
bool Database::in_transaction() const { return sqlite3_get_autocommit(db_.get()) == 0; }

std::string Database::last_error() const { return sqlite3_errmsg(db_.get()); }

Status Statement::check(int rc) const {
  if (rc != SQLITE_OK) return Failure{sqlite3_errmsg(db_)};
  return {};
}

// Indexes start at 1. SQLITE_TRANSIENT makes SQLite copy the text, so the caller's buffer may go
// away before the statement runs.
Status Statement::bind(int index, std::string_view text) {
  return check(sqlite3_bind_text(stmt_.get(), index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
}

Status Statement::bind(int index, std::int64_t value) { return check(sqlite3_bind_int64(stmt_.get(), index, value)); }

Status Statement::bind(int index, const std::optional<std::string>& text) {
  // The explicit string_view picks the text overload; a plain std::string would convert equally
  // well to the optional one, making the call ambiguous.
  return text ? bind(index, std::string_view(*text)) : bind_null(index);
}

Status Statement::bind(int index, const std::optional<std::int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Status Statement::bind_null(int index) { return check(sqlite3_bind_null(stmt_.get(), index)); }

// True means a row is ready for the column readers, false that the statement has finished.
Result<bool> Statement::step() {
  const int rc = sqlite3_step(stmt_.get());
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  return Failure{sqlite3_errmsg(db_)};
}

// Steps to the end and discards any rows, for statements run for their effect.
Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return Failure{row.error()};
    if (!row.value()) return {};
  }
}

// Resetting alone would keep the old values, so the bindings are cleared too and a parameter not
// bound again is NULL. After a failed step, the reset reports that step's error again.
Status Statement::reset() {
  sqlite3_clear_bindings(stmt_.get());
  return check(sqlite3_reset(stmt_.get()));
}

bool Statement::is_null(int column) const { return sqlite3_column_type(stmt_.get(), column) == SQLITE_NULL; }

std::int64_t Statement::column_int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }

std::string Statement::column_text(int column) const {
  // The text is fetched before its byte count, because fetching may convert the value and change
  // its length. Using the count keeps embedded zeros; NULL gives an empty string.
  const auto* text = sqlite3_column_text(stmt_.get(), column);
  if (!text) return {};
  return std::string(reinterpret_cast<const char*>(text),
                     static_cast<std::size_t>(sqlite3_column_bytes(stmt_.get(), column)));
}

std::optional<std::string> Statement::column_optional_text(int column) const {
  // NULL is tested first because column_text would turn it into an empty string, just as
  // column_int would turn it into 0.
  if (is_null(column)) return std::nullopt;
  return column_text(column);
}

std::optional<std::int64_t> Statement::column_optional_int(int column) const {
  if (is_null(column)) return std::nullopt;
  return column_int(column);
}

}  // namespace tallowin
