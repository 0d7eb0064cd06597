// The records the store hands to the rest of local chat, and their JSON form
// for the page (camel-case keys). Plain values; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/types.h"

namespace tallowin::localchat {

// The literal chat id of the shared local-network chat; every other chat id
// is the user id of the other person of a direct chat.
inline constexpr std::string_view kRoomChat = "room";

// The answered message of a reply, while it is still in the store.
struct ReplyPreview {
  std::string id;
  std::string sender_id;
  std::string sender_name;
  std::string body;  // its first 200 characters
  std::optional<std::string> file_name;
};

struct FileAttachment {
  std::string name;
  std::string mime;
  std::int64_t size = 0;
  std::string state;  // "waiting", "ready" or "missing"
};

struct ChatMessage {
  std::string id;
  std::string chat;
  std::string sender_id;
  std::string sender_name;
  std::string body;
  std::int64_t sent_at = 0;
  bool delivered = false;
  bool read = false;
  // The id of the answered message as stored, whether or not that message
  // is still here; it travels in Message frames. Never in JSON.
  std::optional<std::string> reply_to_id;
  std::optional<ReplyPreview> reply_to;
  std::optional<FileAttachment> file;
  // The local copy of the file; stays inside the core, never in JSON.
  std::optional<std::string> file_path;
  bool pinned = false;
};

// A message to store, as its author or a peer gave it.
struct NewMessage {
  std::string id;
  std::string chat;
  std::string sender_id;
  std::string sender_name;
  std::string body;
  std::int64_t sent_at = 0;
  bool delivered = false;
  std::optional<std::string> reply_to;
  std::optional<std::string> file_name;
  std::optional<std::string> file_mime;
  std::optional<std::int64_t> file_size;
  std::optional<std::string> file_state;
  std::optional<std::string> file_path;
};

// One row of the chat list, newest chat first.
struct ChatSummary {
  std::string chat;
  std::string last_body;  // the file name when the text is empty
  std::int64_t last_at = 0;
  std::string name;  // empty for the room and for strangers who never wrote
};

struct DirectoryEntry {
  std::string user_id;
  std::string public_key;
  std::string name;
  std::optional<std::string> avatar_url;
};

Json to_json(const ChatMessage& message);
Json to_json(const ChatSummary& summary);

}  // namespace tallowin::localchat
