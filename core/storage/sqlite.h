// A thin RAII layer over one SQLite connection and its prepared statements.
// Failures carry the database's own error text. Not thread-safe: the owner
// serialises every use.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tallowin {

class Statement;

class Database {
 public:
  enum class Mode { kCreate, kExisting };
  // Opens the file read-write, creating it in kCreate mode. The busy time-out
  // waits up to 5 s for another connection's lock instead of failing at once.
  static Result<Database> open(const std::string& path, Mode mode = Mode::kCreate);

  Database(Database&&) noexcept = default;
  Database& operator=(Database&&) noexcept = default;

  // Runs several statements separated by semicolons.
  Status exec(const std::string& sql);
  Result<Statement> prepare(std::string_view sql);
  // Prepares `sql` and binds `args` to ?1, ?2, … in order.
  template <typename... Args>
  Result<Statement> prepare_bound(std::string_view sql, const Args&... args);
  // Rows changed by the last INSERT, UPDATE or DELETE.
  int changes() const;
  // Whether a transaction is open on this connection.
  bool in_transaction() const;
  std::string last_error() const;

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  explicit Database(sqlite3* db) : db_(db) {}
  std::unique_ptr<sqlite3, Close> db_;
};

// A prepared statement. Parameters are numbered from 1; columns from 0. The
// statement must not outlive its Database.
class Statement {
 public:
  Statement(Statement&&) noexcept = default;
  Statement& operator=(Statement&&) noexcept = default;

  Status bind(int index, std::string_view text);
  Status bind(int index, const std::string& text) { return bind(index, std::string_view(text)); }
  Status bind(int index, std::int64_t value);
  Status bind(int index, const std::optional<std::string>& text);  // NULL when empty
  Status bind(int index, const std::optional<std::int64_t>& value);
  Status bind_null(int index);
  // Binds `args` to ?1, ?2, … in order, stopping at the first failure.
  template <typename... Args>
  Status bind_all(const Args&... args) {
    int index = 1;
    Status status;
    ((status = status ? bind(index++, args) : status), ...);
    return status;
  }
  // Resets, binds `args` to ?1, ?2, … and steps to the end: one run of a
  // prepared INSERT, UPDATE or DELETE.
  template <typename... Args>
  Status run_with(const Args&... args) {
    if (auto reset_done = reset(); !reset_done) return reset_done;
    if (auto bound = bind_all(args...); !bound) return bound;
    return run();
  }

  // Steps once: true when a row is ready, false when done.
  Result<bool> step();
  // Steps to the end, ignoring rows.
  Status run();
  Status reset();

  bool is_null(int column) const;
  std::int64_t column_int(int column) const;
  std::string column_text(int column) const;  // "" for NULL
  std::optional<std::string> column_optional_text(int column) const;
  std::optional<std::int64_t> column_optional_int(int column) const;

 private:
  friend class Database;
  struct Finalize {
    void operator()(sqlite3_stmt* stmt) const;
  };
  Statement(sqlite3* db, sqlite3_stmt* stmt) : db_(db), stmt_(stmt) {}
  Status check(int rc) const;

  sqlite3* db_;
  std::unique_ptr<sqlite3_stmt, Finalize> stmt_;
};

template <typename... Args>
Result<Statement> Database::prepare_bound(std::string_view sql, const Args&... args) {
  auto stmt = prepare(sql);
  if (!stmt) return stmt;
  if (auto bound = stmt->bind_all(args...); !bound) return Failure{bound.error()};
  return stmt;
}

}  // namespace tallowin
