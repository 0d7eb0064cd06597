/*
 * Brings a database up to the current table layout. The script creates the tables and the index
 * that are missing; then column_names() reads which columns messages and directory really have,
 * and apply_schema() adds the ones not found. The script has to run first, because ALTER TABLE
 * needs its table to exist. A new database takes the same path as an old one, so it too gets its
 * later columns from ALTER TABLE.
 */
#include "localchat/store/schema.h"

#include <array>
#include <set>
#include <string>

namespace tallowin::localchat {

// IF NOT EXISTS leaves an existing table as it is, so a column written into this script would
// never reach older databases; later columns are added in apply_schema().
const std::string_view kSchemaScript = R"sql(
CREATE TABLE IF NOT EXISTS messages (
  id TEXT PRIMARY KEY,
  chat TEXT NOT NULL,
  sender_id TEXT NOT NULL,
  sender_name TEXT NOT NULL,
  body TEXT NOT NULL,
  sent_at INTEGER NOT NULL,
  delivered INTEGER NOT NULL DEFAULT 0
);
CREATE INDEX IF NOT EXISTS messages_chat ON messages (chat, sent_at);
-- How far this person has read each direct chat (the newest sent_at they have seen), so the other
-- person can be told again after reconnecting.
CREATE TABLE IF NOT EXISTS reads (
  chat TEXT PRIMARY KEY,
  up_to INTEGER NOT NULL
);
-- Messages this person deleted from this computer, so a copy sent again when an app reconnects is
-- not kept again.
CREATE TABLE IF NOT EXISTS removed (
  id TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS directory (
  user_id TEXT NOT NULL,
  public_key TEXT NOT NULL,
  name TEXT NOT NULL,
  PRIMARY KEY (user_id, public_key)
);
-- How long each chat keeps messages on this computer, for chats where this person changed it from
-- the default. 0 keeps them.
CREATE TABLE IF NOT EXISTS chat_settings (
  chat TEXT PRIMARY KEY,
  auto_delete_hours INTEGER NOT NULL
);
)sql";

namespace {

// Both parts go into the ALTER TABLE text as they stand. SQLite refuses to add a NOT NULL column
// without a default, so such a type has to carry its DEFAULT.
struct AddedColumn {
  std::string_view name;
  std::string_view type;
};

// Columns of `messages` added after the first schema, in the order they are added.
constexpr std::array<AddedColumn, 9> kMessageColumns = {{
    {"reply_to", "TEXT"},
    {"file_name", "TEXT"},
    {"file_mime", "TEXT"},
    {"file_size", "INTEGER"},
    {"file_state", "TEXT"},
    {"file_path", "TEXT"},
    {"read", "INTEGER NOT NULL DEFAULT 0"},
    {"stored_at", "INTEGER"},
    {"pinned", "INTEGER NOT NULL DEFAULT 0"},
}};

// Table names below are constants of this file, never outside input.
Result<std::set<std::string>> column_names(Database& db, std::string_view table) {
  auto stmt = db.prepare("PRAGMA table_info(" + std::string(table) + ")");
  if (!stmt) return Failure{stmt.error()};
  std::set<std::string> names;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Failure{row.error()};
    if (!row.value()) break;
    names.insert(stmt->column_text(1));  // columns: cid, name, type, ...
  }
  return names;
}

}  // namespace

Status apply_schema(Database& db) {
  if (auto s = db.exec(std::string(kSchemaScript)); !s) return s;

  auto messages = column_names(db, "messages");
  if (!messages) return Failure{messages.error()};
  for (const AddedColumn& column : kMessageColumns) {
    // If an earlier run stopped after file_name, this skips reply_to and file_name and goes on
    // with file_mime.
    if (messages->count(std::string(column.name))) continue;
    const std::string sql =
        "ALTER TABLE messages ADD COLUMN " + std::string(column.name) + " " + std::string(column.type);
    if (auto s = db.exec(sql); !s) return s;
  }

  auto directory = column_names(db, "directory");
  if (!directory) return Failure{directory.error()};
  if (!directory->count("avatar_url")) {
    if (auto s = db.exec("ALTER TABLE directory ADD COLUMN avatar_url TEXT"); !s) return s;
  }
  return {};
}

}  // namespace tallowin::localchat
