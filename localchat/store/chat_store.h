// The local chat store: one SQLite file (chat.db) per account, and the only
// way the rest of local chat reads or writes it.
//
// Ownership and lifetime: the running instance owns the store; it is opened
// at start and closed with the instance. The connection is never shared.
//
// Threads: every public operation may be called from any thread. Each takes
// the store lock for its one statement or one transaction and releases it
// before returning, on success and on failure alike; nothing here touches
// the network.
//
// Failures are the database's own error text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/result.h"
#include "core/storage/sqlite.h"
#include "localchat/store/records.h"

namespace tallowin::localchat {

// Milliseconds since the Unix epoch.
using WallClock = std::function<std::int64_t()>;
// The system clock; a time before 1970 reads as 0.
std::int64_t system_clock_ms();

inline constexpr std::string_view kStoreFileName = "chat.db";
inline constexpr std::string_view kFilesFolderName = "files";
inline constexpr std::int64_t kChatPageSize = 500;
inline constexpr std::int64_t kReplayLimit = 200;
inline constexpr std::int64_t kReplayWindowMs = 7LL * 24 * 60 * 60 * 1000;
static_assert(kReplayWindowMs == 604800000);
inline constexpr std::int64_t kDefaultAutoDeleteHours = 24;
inline constexpr std::size_t kReplyPreviewChars = 200;
inline constexpr std::size_t kMaxAvatarUrlBytes = 1000;
inline constexpr std::string_view kAvatarScheme = "https://";

// Directory entry cleaning: name trimmed and cut to 100 characters; the
// picture kept only when it begins with "https://" and is 8 to 1000 bytes.
DirectoryEntry clean_directory_entry(DirectoryEntry entry);

class ChatStore {
 public:
  // Opens or creates chat.db in `account_folder` (which must exist), runs the
  // schema script and the migrations. `clock` gives the storing times.
  static Result<std::unique_ptr<ChatStore>> open(const std::filesystem::path& account_folder,
                                                 WallClock clock = system_clock_ms);

  ChatStore(const ChatStore&) = delete;
  ChatStore& operator=(const ChatStore&) = delete;

  // --- Writing messages ---------------------------------------------------

  // True when a row was inserted; false when the id is already stored or was
  // deleted earlier (listed in `removed`).
  Result<bool> store_message(const NewMessage& message);
  // An own direct message acknowledged by `peer_id`. True on a new delivery.
  Result<bool> mark_delivered(const std::string& id, const std::string& peer_id, const std::string& own_id);
  // A read mark from `peer_id` covering own messages sent up to `up_to`:
  // sets read and delivered. Gives the number of rows changed.
  Result<int> mark_read(const std::string& peer_id, const std::string& own_id, std::int64_t up_to);
  // Unpinning restarts the retention clock from now. False when the message
  // is gone.
  Result<bool> set_pinned(const std::string& id, bool pinned);
  Result<bool> set_file_ready(const std::string& id, const std::string& path);
  Result<bool> set_file_missing(const std::string& id, const std::string& sender_id);
  // A file its author offers again after it was given up: waiting again.
  // True when the message was `missing`.
  Result<bool> set_file_waiting_again(const std::string& id, const std::string& sender_id);

  // --- Reading messages ---------------------------------------------------

  Result<std::optional<ChatMessage>> message(const std::string& id);
  // The newest 500 messages of a chat, oldest first.
  Result<std::vector<ChatMessage>> chat_messages(const std::string& chat);
  // Own room messages of the last 7 days (at most 200), oldest first, to
  // replay to a newly connected peer.
  Result<std::vector<ChatMessage>> room_replay(const std::string& own_id);
  // Own direct messages to `peer_id` not yet delivered, oldest first.
  Result<std::vector<ChatMessage>> undelivered(const std::string& peer_id, const std::string& own_id);
  // One summary per chat that has messages, newest chat first; of equal
  // times the later stored message counts as newer.
  Result<std::vector<ChatSummary>> chat_list();

  // --- Read marks ---------------------------------------------------------

  // Newest sent_at of the other person's messages in a direct chat.
  Result<std::optional<std::int64_t>> newest_from_peer(const std::string& chat);
  Result<std::optional<std::int64_t>> read_mark(const std::string& chat);
  Status set_read_mark(const std::string& chat, std::int64_t up_to);

  // --- Deleting -----------------------------------------------------------

  // In one transaction, records each id in `removed` and deletes its row;
  // then removes each message's files folder (ids that pass the id rule
  // only; errors there are ignored). Nothing changes when a statement fails.
  Status delete_messages(const std::vector<std::string>& ids);
  Result<std::vector<std::string>> chat_message_ids(const std::string& chat);

  // --- Retention ----------------------------------------------------------

  // 24 when the chat has no setting; 0 keeps messages.
  Result<std::int64_t> auto_delete_hours(const std::string& chat);
  Status set_auto_delete_hours(const std::string& chat, std::int64_t hours);
  // Deletes the messages past their chat's limit (not pinned, and not an own
  // direct message still waiting for delivery) as delete_messages() does,
  // and gives their ids. The choice and the deletion are one write
  // transaction, so a message pinned meanwhile is never deleted.
  Result<std::vector<std::string>> delete_expired(const std::string& own_id);

  // --- Directory ----------------------------------------------------------

  // Replaces the whole directory in one transaction, cleaning each entry;
  // of duplicated (user id, key) pairs the first is kept.
  Status replace_directory(const std::vector<DirectoryEntry>& entries);
  // Whether the pair is in the directory; a failing query means unknown.
  bool is_known_peer(const std::string& user_id, const std::string& public_key);
  // One picture address per user that has one.
  Result<std::vector<std::pair<std::string, std::string>>> pictures();

  // --- File transfer lookups ----------------------------------------------

  // Ids of the files still to fetch from `peer_id` (room or its direct chat).
  Result<std::vector<std::string>> waiting_files_from(const std::string& peer_id);
  // The local path of an own ready file that `peer_id` may fetch.
  Result<std::optional<std::string>> file_for_peer(const std::string& id, const std::string& own_id,
                                                   const std::string& peer_id);
  struct ExpectedDownload {
    std::string file_name;
    std::int64_t file_size = 0;
  };
  Result<std::optional<ExpectedDownload>> expected_download(const std::string& id, const std::string& sender_id);

 private:
  ChatStore(Database db, std::filesystem::path account_folder, WallClock clock);

  Result<std::vector<ChatMessage>> read_messages(Statement& stmt);
  Result<std::vector<std::string>> read_ids(Statement& stmt);
  // Runs `body` between `begin` and COMMIT, rolling back when it fails.
  template <typename Body>
  Status transaction(Body&& body, const char* begin = "BEGIN");
  // Within a transaction: records each id in `removed` and deletes its row.
  Status remove_rows(const std::vector<std::string>& ids);
  // Removes the files folder of each id that passes the id rule.
  void remove_folders(const std::vector<std::string>& ids);

  std::mutex lock_;
  Database db_;  // guarded by lock_
  const std::filesystem::path account_folder_;
  const WallClock clock_;
};

}  // namespace tallowin::localchat
