/*
 * Keeps one account's messages, read marks, retention settings and peer directory in an SQLite
 * database, with received rows and file folders removed together. Once the store is open,
 * statements run with lock_ held: the operations take it, while transaction(), read_messages(),
 * read_ids() and remove_rows() rely on their caller for it. Deleting a message leaves its id in
 * `removed`, which store_message() consults. In a private chat the `chat` column holds the peer's
 * user id, and many conditions below build on that.
 */
#include "localchat/store/chat_store.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "localchat/store/schema.h"
#include "localchat/text_rules.h"

namespace tallowin::localchat {
namespace {

// Every message read uses this column list, then one of the endings below.
constexpr std::string_view kSelectMessages =
    "SELECT m.id, m.chat, m.sender_id, m.sender_name, m.body, m.sent_at, m.delivered, m.read, "
    "m.reply_to, m.file_name, m.file_mime, m.file_size, m.file_state, m.file_path, r.sender_id, "
    "r.sender_name, r.body, r.file_name, m.pinned FROM messages m LEFT JOIN messages r ON r.id = "
    "m.reply_to";

// Columns are read by position, so these numbers must follow the order in kSelectMessages: 0 to 13
// belong to the message, 14 to 17 to the message it answers, and 18 is its pin. A column added at
// the end leaves the other numbers as they are.
ChatMessage message_from_row(const Statement& row) {
  ChatMessage m;
  m.id = row.column_text(0);
  m.chat = row.column_text(1);
  m.sender_id = row.column_text(2);
  m.sender_name = row.column_text(3);
  m.body = row.column_text(4);
  m.sent_at = row.column_int(5);
  m.delivered = row.column_int(6) != 0;
  m.read = row.column_int(7) != 0;
  // Kept even when the answered message is gone, so a reply can have an id here and no preview.
  m.reply_to_id = row.column_optional_text(8);
  // The answered message counts only while it is still stored (its
  // sender_id is NOT NULL, so a NULL means the join found nothing).
  if (!row.is_null(8) && !row.is_null(14)) {
    ReplyPreview preview;
    preview.id = row.column_text(8);
    preview.sender_id = row.column_text(14);
    preview.sender_name = row.column_text(15);
    preview.body = std::string(first_chars(row.column_text(16), kReplyPreviewChars));
    preview.file_name = row.column_optional_text(17);
    m.reply_to = std::move(preview);
  }
  // The file name decides whether there is an attachment; type, size and state are read only
  // beside it.
  if (!row.is_null(9)) {
    m.file = FileAttachment{row.column_text(9), row.column_text(10), row.column_int(11), row.column_text(12)};
  }
  m.file_path = row.column_optional_text(13);
  m.pinned = row.column_int(18) != 0;
  return m;
}

}  // namespace

// A clock set before 1970 gives 0, so times from here are not negative.
std::int64_t system_clock_ms() {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::max<std::int64_t>(since_epoch.count(), 0);
}

// An unacceptable picture address costs the entry only its picture; the entry itself stays.
DirectoryEntry clean_directory_entry(DirectoryEntry entry) {
  entry.name = clean_name(entry.name);
  if (entry.avatar_url) {
    const std::string& url = *entry.avatar_url;
    const bool keep =
        url.size() >= kAvatarScheme.size() && url.size() <= kMaxAvatarUrlBytes && url.starts_with(kAvatarScheme);
    // `url` refers to the string destroyed here, so the verdict is settled first and `url` is not
    // used afterwards.
    if (!keep) entry.avatar_url.reset();
  }
  return entry;
}

ChatStore::ChatStore(Database db, std::filesystem::path account_folder, WallClock clock)
    : db_(std::move(db)), account_folder_(std::move(account_folder)), clock_(std::move(clock)) {}

Result<std::unique_ptr<ChatStore>> ChatStore::open(const std::filesystem::path& account_folder, WallClock clock) {
  auto db = Database::open((account_folder / kStoreFileName).string());
  if (!db) return Failure{db.error()};
  // One connection in one process. Write-ahead logging with normal syncing
  // keeps every commit through a crash of the program without a disk flush
  // per message; a power cut may lose the last moments, never the store.
  if (auto s = db.value().exec("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL"); !s) return Failure{s.error()};
  if (auto s = apply_schema(db.value()); !s) return Failure{s.error()};
  return std::unique_ptr<ChatStore>(new ChatStore(std::move(db).value(), account_folder, std::move(clock)));
}

// Runs `body` between `begin` and COMMIT, and must not be nested. If `begin` fails there is
// nothing to undo. A failed COMMIT is rolled back like a failed body, because SQLite can leave the
// transaction open after it and the next BEGIN would then fail.
template <typename Body>
Status ChatStore::transaction(Body&& body, const char* begin) {
  if (auto s = db_.exec(begin); !s) return s;
  Status s = body();
  if (s) s = db_.exec("COMMIT");
  // The failure reported is the first one; a failed rollback adds nothing.
  if (!s) static_cast<void>(db_.exec("ROLLBACK"));
  return s;
}

// Each step gives a failure, a row, or false at the end. A failure midway discards the rows
// already read, so callers get the whole result or an error.
Result<std::vector<ChatMessage>> ChatStore::read_messages(Statement& stmt) {
  std::vector<ChatMessage> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return Failure{row.error()};
    if (!row.value()) return out;
    out.push_back(message_from_row(stmt));
  }
}

// Reads column 0 only, so the statement must select the id first.
Result<std::vector<std::string>> ChatStore::read_ids(Statement& stmt) {
  std::vector<std::string> out;
  for (;;) {
    auto row = stmt.step();
    if (!row) return Failure{row.error()};
    if (!row.value()) return out;
    out.push_back(stmt.column_text(0));
  }
}

// --- Writing messages -------------------------------------------------------

Result<bool> ChatStore::store_message(const NewMessage& m) {
  std::lock_guard guard(lock_);
  // Check and insert are one statement. An id found in `removed` makes the SELECT yield no row, so
  // a deleted message that arrives again stays deleted. OR IGNORE skips a row that breaks a
  // uniqueness or NOT NULL rule. In these cases the result is false, not a failure. `stored_at`
  // comes from this store's clock, so retention does not depend on the sender's `sent_at`.
  auto stmt = db_.prepare_bound(
      "INSERT OR IGNORE INTO messages (id, chat, sender_id, sender_name, body, sent_at, "
      "delivered, read, reply_to, file_name, file_mime, file_size, file_state, file_path, "
      "stored_at) SELECT ?1, ?2, ?3, ?4, ?5, ?6, ?7, 0, ?8, ?9, ?10, ?11, ?12, ?13, ?14 WHERE NOT "
      "EXISTS (SELECT 1 FROM removed WHERE id = ?1)",
      m.id, m.chat, m.sender_id, m.sender_name, m.body, m.sent_at, static_cast<std::int64_t>(m.delivered), m.reply_to,
      m.file_name, m.file_mime, m.file_size, m.file_state, m.file_path, clock_());
  if (!stmt) return Failure{stmt.error()};
  if (auto s = stmt->run(); !s) return Failure{s.error()};
  // The count belongs to the connection's latest statement, so it must be read before lock_ is
  // released.
  return db_.changes() > 0;
}

// Matches only a message that `own_id` sent in the private chat with `peer_id`, so one peer cannot
// confirm a message meant for another. A repeated confirmation finds `delivered` already 1 and
// gives false.
Result<bool> ChatStore::mark_delivered(const std::string& id, const std::string& peer_id, const std::string& own_id) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(
      "UPDATE messages SET delivered = 1 WHERE id = ?1 AND chat = ?2 AND "
      "sender_id = ?3 AND delivered = 0",
      id, peer_id, own_id);
  if (!stmt) return Failure{stmt.error()};
  if (auto s = stmt->run(); !s) return Failure{s.error()};
  return db_.changes() == 1;
}

// Reading implies delivery, so both flags are set and the message also leaves undelivered(). The
// limit is inclusive: with unread messages at 300, 500 and 501, an `up_to` of 500 changes the
// first two and returns 2. Repeating the call returns 0.
Result<int> ChatStore::mark_read(const std::string& peer_id, const std::string& own_id, std::int64_t up_to) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(
      "UPDATE messages SET read = 1, delivered = 1 WHERE chat = ?1 AND "
      "sender_id = ?2 AND sent_at <= ?3 AND read = 0",
      peer_id, own_id, up_to);
  if (!stmt) return Failure{stmt.error()};
  if (auto s = stmt->run(); !s) return Failure{s.error()};
  return db_.changes();
}

// Unpinning sets `stored_at` to now, which starts the retention period afresh. Otherwise a message
// pinned for longer than that period would vanish at the next delete_expired(). The result tells
// whether the message exists, not whether its pin changed.
Result<bool> ChatStore::set_pinned(const std::string& id, bool pinned) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(
      "UPDATE messages SET pinned = ?2, stored_at = CASE WHEN ?2 THEN "
      "stored_at ELSE ?3 END WHERE id = ?1",
      id, static_cast<std::int64_t>(pinned), clock_());
  if (!stmt) return Failure{stmt.error()};
  if (auto s = stmt->run(); !s) return Failure{s.error()};
  return db_.changes() > 0;
}

// Applies in whatever state the file is, and is the one step that moves it to 'ready'.
Result<bool> ChatStore::set_file_ready(const std::string& id, const std::string& path) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound("UPDATE messages SET file_state = 'ready', file_path = ?2 WHERE id = ?1", id, path);
  if (!stmt) return Failure{stmt.error()};
  if (auto s = stmt->run(); !s) return Failure{s.error()};
  return db_.changes() > 0;
}

// Only a waiting file can go missing, and only for the message's own sender. A late notice
// therefore leaves a file that is already 'ready' untouched.
Result<bool> ChatStore::set_file_missing(const std::string& id, const std::string& sender_id) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(
      "UPDATE messages SET file_state = 'missing' WHERE id = ?1 AND "
      "sender_id = ?2 AND file_state = 'waiting'",
      id, sender_id);
  if (!stmt) return Failure{stmt.error()};
  if (auto s = stmt->run(); !s) return Failure{s.error()};
  return db_.changes() > 0;
}

// The reverse of set_file_missing(): the file appears again in waiting_files_from() and
// expected_download(). A 'ready' file is not sent back to waiting.
Result<bool> ChatStore::set_file_waiting_again(const std::string& id, const std::string& sender_id) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(
      "UPDATE messages SET file_state = 'waiting' WHERE id = ?1 AND "
      "sender_id = ?2 AND file_state = 'missing'",
      id, sender_id);
  if (!stmt) return Failure{stmt.error()};
  if (auto s = stmt->run(); !s) return Failure{s.error()};
  return db_.changes() > 0;
}

// --- Reading messages -------------------------------------------------------

Result<std::optional<ChatMessage>> ChatStore::message(const std::string& id) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(std::string(kSelectMessages) + " WHERE m.id = ?1", id);
  if (!stmt) return Failure{stmt.error()};
  auto rows = read_messages(stmt.value());
  if (!rows) return Failure{rows.error()};
  // An unknown id is an empty result, not a failure.
  if (rows->empty()) return std::optional<ChatMessage>();
  return std::optional<ChatMessage>(std::move(rows->front()));
}

Result<std::vector<ChatMessage>> ChatStore::chat_messages(const std::string& chat) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(
      std::string(kSelectMessages) + " WHERE m.chat = ?1 ORDER BY m.sent_at DESC, m.rowid DESC LIMIT ?2", chat,
      kChatPageSize);
  if (!stmt) return Failure{stmt.error()};
  auto rows = read_messages(stmt.value());
  // Descending order makes LIMIT keep the newest messages, and the reversal puts them back in
  // reading order. With a limit of 3 and messages sent at 1 to 5, the query gives 5, 4, 3 and the
  // caller gets 3, 4, 5.
  if (rows) std::reverse(rows->begin(), rows->end());
  return rows;
}

Result<std::vector<ChatMessage>> ChatStore::room_replay(const std::string& own_id) {
  std::lock_guard guard(lock_);
  // Own room messages younger than the replay window, whatever their `delivered` flag. When more
  // than kReplayLimit qualify, the oldest are left out.
  auto stmt = db_.prepare_bound(std::string(kSelectMessages) +
                                    " WHERE m.chat = ?1 AND m.sender_id = ?2 AND m.sent_at > ?3 ORDER "
                                    "BY m.sent_at DESC LIMIT ?4",
                                kRoomChat, own_id, clock_() - kReplayWindowMs, kReplayLimit);
  if (!stmt) return Failure{stmt.error()};
  auto rows = read_messages(stmt.value());
  if (rows) std::reverse(rows->begin(), rows->end());
  return rows;
}

// Oldest first and without a limit, so a whole backlog can be sent in its original order. A
// message stays in this list until mark_delivered() or mark_read() sets its flag.
Result<std::vector<ChatMessage>> ChatStore::undelivered(const std::string& peer_id, const std::string& own_id) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(std::string(kSelectMessages) +
                                    " WHERE m.chat = ?1 AND m.sender_id = ?2 AND m.delivered = 0 "
                                    "ORDER BY m.sent_at, m.rowid",
                                peer_id, own_id);
  if (!stmt) return Failure{stmt.error()};
  return read_messages(stmt.value());
}

Result<std::vector<ChatSummary>> ChatStore::chat_list() {
  std::lock_guard guard(lock_);
  // The outer condition keeps one row per chat, the newest, with the higher rowid deciding between
  // equal times. NULLIF turns an empty body into NULL so that COALESCE moves on: an empty body
  // with file "a.pdf" is shown as "a.pdf". The name comes from the directory, else from the peer's
  // latest message, else it is empty. A chat without messages is not listed.
  auto stmt = db_.prepare(
      "SELECT m.chat, COALESCE(NULLIF(m.body, ''), m.file_name, ''), m.sent_at, COALESCE((SELECT "
      "d.name FROM directory d WHERE d.user_id = m.chat LIMIT 1), (SELECT o.sender_name FROM "
      "messages o WHERE o.chat = m.chat AND o.sender_id = m.chat ORDER BY o.sent_at DESC LIMIT "
      "1), '') FROM messages m WHERE m.rowid = (SELECT l.rowid FROM messages l WHERE l.chat = "
      "m.chat ORDER BY l.sent_at DESC, l.rowid DESC LIMIT 1) ORDER BY m.sent_at DESC");
  if (!stmt) return Failure{stmt.error()};
  std::vector<ChatSummary> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Failure{row.error()};
    if (!row.value()) return out;
    out.push_back({stmt->column_text(0), stmt->column_text(1), stmt->column_int(2), stmt->column_text(3)});
  }
}

// --- Read marks -------------------------------------------------------------

Result<std::optional<std::int64_t>> ChatStore::newest_from_peer(const std::string& chat) {
  std::lock_guard guard(lock_);
  // The one parameter serves as chat and sender, which selects what the peer wrote in its private
  // chat. MAX over no rows still returns a row, holding NULL, so an empty chat gives an empty
  // optional through the last line.
  auto stmt = db_.prepare_bound("SELECT MAX(sent_at) FROM messages WHERE chat = ?1 AND sender_id = ?1", chat);
  if (!stmt) return Failure{stmt.error()};
  auto row = stmt->step();
  if (!row) return Failure{row.error()};
  if (!row.value()) return std::optional<std::int64_t>();
  return stmt->column_optional_int(0);
}

Result<std::optional<std::int64_t>> ChatStore::read_mark(const std::string& chat) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound("SELECT up_to FROM reads WHERE chat = ?1", chat);
  if (!stmt) return Failure{stmt.error()};
  auto row = stmt->step();
  if (!row) return Failure{row.error()};
  // No mark yet is told apart from a mark of 0.
  if (!row.value()) return std::optional<std::int64_t>();
  return std::optional<std::int64_t>(stmt->column_int(0));
}

// The new mark replaces the old one without comparing them, so a caller that must not move it back
// has to check first.
Status ChatStore::set_read_mark(const std::string& chat, std::int64_t up_to) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(
      "INSERT INTO reads (chat, up_to) VALUES (?1, ?2) ON CONFLICT (chat) DO "
      "UPDATE SET up_to = excluded.up_to",
      chat, up_to);
  if (!stmt) return Failure{stmt.error()};
  return stmt->run();
}

// --- Deleting ---------------------------------------------------------------

Status ChatStore::remove_rows(const std::vector<std::string>& ids) {
  // Must run inside transaction(), so that remembering an id and deleting its row succeed or fail
  // together. An id with no stored message is remembered too, which makes store_message() refuse
  // it if it arrives later.
  auto remember = db_.prepare("INSERT OR IGNORE INTO removed (id) VALUES (?1)");
  if (!remember) return Failure{remember.error()};
  auto remove = db_.prepare("DELETE FROM messages WHERE id = ?1");
  if (!remove) return Failure{remove.error()};
  for (const std::string& id : ids) {
    for (Statement* stmt : {&remember.value(), &remove.value()}) {
      if (auto b = stmt->bind(1, id); !b) return b;
      if (auto r = stmt->run(); !r) return r;
      // Both statements are prepared once and reused; SQLite accepts new bindings only after a
      // reset.
      if (auto r = stmt->reset(); !r) return r;
    }
  }
  return {};
}

void ChatStore::remove_folders(const std::vector<std::string>& ids) {
  // Folders are named by id; an id outside the id rule could name a path
  // elsewhere, so it never reaches the file system.
  for (const std::string& id : ids) {
    if (!is_valid_id(id)) continue;
    std::error_code ignored;
    // Errors are ignored because the rows are already gone by now: what cannot be removed stays on
    // disk without a message that names it.
    std::filesystem::remove_all(account_folder_ / kFilesFolderName / id, ignored);
  }
}

Status ChatStore::delete_messages(const std::vector<std::string>& ids) {
  {
    std::lock_guard guard(lock_);
    if (Status s = transaction([&] { return remove_rows(ids); }); !s) return s;
  }
  // Comes after the commit, since a rollback could bring back rows but not files. It also runs
  // outside the lock, so slow disk work does not hold up other calls.
  remove_folders(ids);
  return {};
}

// Lists pinned and undelivered messages too, in no promised order.
Result<std::vector<std::string>> ChatStore::chat_message_ids(const std::string& chat) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound("SELECT id FROM messages WHERE chat = ?1", chat);
  if (!stmt) return Failure{stmt.error()};
  return read_ids(stmt.value());
}

// --- Retention --------------------------------------------------------------

Result<std::int64_t> ChatStore::auto_delete_hours(const std::string& chat) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound("SELECT auto_delete_hours FROM chat_settings WHERE chat = ?1", chat);
  if (!stmt) return Failure{stmt.error()};
  auto row = stmt->step();
  if (!row) return Failure{row.error()};
  // A chat without its own setting uses the default. delete_expired() acts only on values above 0,
  // so 0 turns deletion off for the chat.
  return row.value() ? stmt->column_int(0) : kDefaultAutoDeleteHours;
}

// Also governs messages already stored, because each pass of delete_expired() looks the setting up
// again. Going from 48 hours to 1 makes an unpinned message stored two hours ago due at the next
// pass.
Status ChatStore::set_auto_delete_hours(const std::string& chat, std::int64_t hours) {
  std::lock_guard guard(lock_);
  auto stmt = db_.prepare_bound(
      "INSERT INTO chat_settings (chat, auto_delete_hours) VALUES (?1, ?2) "
      "ON CONFLICT (chat) DO UPDATE SET auto_delete_hours = "
      "excluded.auto_delete_hours",
      chat, hours);
  if (!stmt) return Failure{stmt.error()};
  return stmt->run();
}

// Chooses and deletes in one transaction, then removes the folders and returns the deleted ids. On
// failure the rows are rolled back and no folder is touched.
Result<std::vector<std::string>> ChatStore::delete_expired(const std::string& own_id) {
  std::vector<std::string> expired;
  {
    std::lock_guard guard(lock_);
    // IMMEDIATE takes the write lock before the choice, so no other
    // connection changes a row between the choice and the deletion.
    Status s = transaction(
        [&]() -> Status {
          // With 24 hours the period is 24 * 3600000 = 86400000 ms. At clock 100000000 the cut is
          // 13600000, so a message stored at 13599999 goes and one at 13600000 stays. Rows without
          // `stored_at` are measured by `sent_at`. Pinned messages stay, and so do own private
          // messages not yet delivered, which undelivered() must still find; own room messages get
          // no such delay.
          auto stmt = db_.prepare_bound(
              "SELECT m.id FROM messages m LEFT JOIN chat_settings s ON s.chat = m.chat WHERE "
              "COALESCE(s.auto_delete_hours, ?1) > 0 AND COALESCE(m.stored_at, m.sent_at) < ?2 - "
              "COALESCE(s.auto_delete_hours, ?1) * 3600000 AND m.pinned = 0 AND NOT (m.sender_id = ?3 "
              "AND m.chat <> ?4 AND m.delivered = 0)",
              kDefaultAutoDeleteHours, clock_(), own_id, kRoomChat);
          if (!stmt) return Failure{stmt.error()};
          // The ids are read to the end before any row is deleted, so the query does not walk over
          // rows that are changing.
          auto ids = read_ids(stmt.value());
          if (!ids) return Failure{ids.error()};
          expired = std::move(ids).value();
          return remove_rows(expired);
        },
        "BEGIN IMMEDIATE");
    if (!s) return Failure{s.error()};
  }
  remove_folders(expired);
  return expired;
}

// --- Directory --------------------------------------------------------------

Status ChatStore::replace_directory(const std::vector<DirectoryEntry>& entries) {
  // Deletion and inserts share a transaction, so a failure leaves the previous directory in place.
  // An empty list clears it. Among entries that clash on a unique key the first is kept.
  std::lock_guard guard(lock_);
  return transaction([&]() -> Status {
    if (auto s = db_.exec("DELETE FROM directory"); !s) return s;
    auto insert = db_.prepare(
        "INSERT OR IGNORE INTO directory (user_id, public_key, name, avatar_url) VALUES (?1, ?2, "
        "?3, ?4)");
    if (!insert) return Failure{insert.error()};
    for (const DirectoryEntry& raw : entries) {
      const DirectoryEntry e = clean_directory_entry(raw);
      Statement& stmt = insert.value();
      // The four binds run in order while the list is built; the loop then returns the first
      // failure, before the row is run.
      for (Status b :
           {stmt.bind(1, e.user_id), stmt.bind(2, e.public_key), stmt.bind(3, e.name), stmt.bind(4, e.avatar_url)}) {
        if (!b) return b;
      }
      if (auto r = stmt.run(); !r) return r;
      if (auto r = stmt.reset(); !r) return r;
    }
    return {};
  });
}

// Both values must stand in the same row, so a listed user with a different key is not known. A
// database error also gives false, and the caller cannot tell the two apart.
bool ChatStore::is_known_peer(const std::string& user_id, const std::string& public_key) {
  std::lock_guard guard(lock_);
  auto stmt =
      db_.prepare_bound("SELECT name FROM directory WHERE user_id = ?1 AND public_key = ?2", user_id, public_key);
  if (!stmt) return false;
  auto row = stmt->step();
  return row && row.value();
}

Result<std::vector<std::pair<std::string, std::string>>> ChatStore::pictures() {
  std::lock_guard guard(lock_);
  // A user can have several rows, one per key. Grouping gives each user one picture, the greatest
  // address in text order, and users without a picture are left out.
  auto stmt = db_.prepare(
      "SELECT user_id, MAX(avatar_url) FROM directory WHERE avatar_url IS NOT NULL GROUP BY "
      "user_id");
  if (!stmt) return Failure{stmt.error()};
  std::vector<std::pair<std::string, std::string>> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return Failure{row.error()};
    if (!row.value()) return out;
    out.emplace_back(stmt->column_text(0), stmt->column_text(1));
  }
}

// --- File transfer lookups --------------------------------------------------

Result<std::vector<std::string>> ChatStore::waiting_files_from(const std::string& peer_id) {
  std::lock_guard guard(lock_);
  // Covers the room and the peer's private chat, where `chat` equals the sender, so ?1 is compared
  // with both columns.
  auto stmt = db_.prepare_bound(
      "SELECT id FROM messages WHERE sender_id = ?1 AND file_state = "
      "'waiting' AND (chat = ?2 OR chat = ?1)",
      peer_id, kRoomChat);
  if (!stmt) return Failure{stmt.error()};
  return read_ids(stmt.value());
}

Result<std::optional<std::string>> ChatStore::file_for_peer(const std::string& id, const std::string& own_id,
                                                            const std::string& peer_id) {
  std::lock_guard guard(lock_);
  // Decides what a peer may fetch: a file sent by `own_id`, in state 'ready', from the room or
  // from that peer's own chat. A request for a file in someone else's chat gets the same empty
  // answer as an unknown id. A row without a path is empty as well.
  auto stmt = db_.prepare_bound(
      "SELECT file_path FROM messages WHERE id = ?1 AND sender_id = ?2 AND "
      "file_state = 'ready' AND (chat = ?3 OR chat = ?4)",
      id, own_id, kRoomChat, peer_id);
  if (!stmt) return Failure{stmt.error()};
  auto row = stmt->step();
  if (!row) return Failure{row.error()};
  if (!row.value()) return std::optional<std::string>();
  return stmt->column_optional_text(0);
}

Result<std::optional<ChatStore::ExpectedDownload>> ChatStore::expected_download(const std::string& id,
                                                                                const std::string& sender_id) {
  std::lock_guard guard(lock_);
  // Answers only while the file is 'waiting' and only for the message's sender. Once
  // set_file_ready() or set_file_missing() has run, the same question gives an empty result.
  auto stmt = db_.prepare_bound(
      "SELECT file_name, file_size FROM messages WHERE id = ?1 AND "
      "sender_id = ?2 AND file_state = 'waiting'",
      id, sender_id);
  if (!stmt) return Failure{stmt.error()};
  auto row = stmt->step();
  if (!row) return Failure{row.error()};
  if (!row.value()) return std::optional<ExpectedDownload>();
  return std::optional<ExpectedDownload>(ExpectedDownload{stmt->column_text(0), stmt->column_int(1)});
}

}  // namespace tallowin::localchat
