// The messaging engine: what happens to a local chat message between the
// composer and the other screen. Checks and storing on send, fan-out to
// the sessions of the room or of one colleague, what a receiver accepts,
// acknowledgements, the catch-up of a new session, read marks, typing and
// the idle status.
//
// Threads: any. Store work happens under the store's own lock, which is
// released before frames are queued and events emitted.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "localchat/frames/file_chunk.h"
#include "localchat/frames/frame.h"
#include "localchat/store/records.h"

namespace tallowin::localchat {

class Instance;
class PeerSession;

inline constexpr std::size_t kMaxBodyChars = 4000;
inline constexpr std::size_t kMaxMimeChars = 100;
inline constexpr std::string_view kWriteFirst = "Write a message first.";
inline constexpr std::string_view kBodyTooLong = "Messages can be up to 4000 characters.";
inline constexpr std::string_view kBadMessageId = "That message id is not valid.";
inline constexpr std::string_view kBadChat = "That chat is not valid.";
inline constexpr std::string_view kAlreadySent = "That message was already sent.";

inline constexpr std::string_view kMessageEvent = "local-chat-message";
inline constexpr std::string_view kDeliveredEvent = "local-chat-delivered";
inline constexpr std::string_view kTypingEvent = "local-chat-typing";
inline constexpr std::string_view kReadEvent = "local-chat-read";

struct OutgoingFile {
  std::string name;
  std::string mime;
};

struct OutgoingMessage {
  std::string chat;
  std::string id;
  std::string body;
  std::optional<std::string> reply_to;
  std::optional<OutgoingFile> file;
};

// --- Rules (pure) -----------------------------------------------------------

// A chat id: the room, or a colleague's user id.
bool is_valid_chat(std::string_view chat);
// The first send check that fails, in their order, for a trimmed body.
std::optional<std::string_view> send_check(std::string_view trimmed_body, bool has_file, std::string_view id,
                                           std::string_view chat, std::string_view own_id);
// How a file is described to a peer that cannot receive files.
std::string file_line(std::string_view file_name);
// The Message frame of a stored message for one peer.
MessageFrame message_frame_for(const ChatMessage& message, bool peer_has_files);
// A media type as stored: trimmed, at most 100 characters.
std::string clean_mime(std::string_view mime);

// --- Engine -----------------------------------------------------------------

Result<ChatMessage> send_message(Instance& instance, const OutgoingMessage& message);
// Every frame but Hello, Ping and Status, from a live session.
void handle_frame(Instance& instance, const std::shared_ptr<PeerSession>& session, const Frame& frame);
// A file chunk read without building a frame (see open_message).
void handle_frame(Instance& instance, const std::shared_ptr<PeerSession>& session, const FileChunkText& chunk);
// Queued for a session that has just become live.
void queue_catch_up(Instance& instance, const std::shared_ptr<PeerSession>& session);
Status mark_chat_read(Instance& instance, const std::string& chat);
void send_typing(Instance& instance, const std::string& chat, bool typing);
void set_own_idle(Instance& instance, bool idle);

}  // namespace tallowin::localchat
