/*
 * Turns chat actions and incoming frames into store changes, page events and queued frames.
 * Sending stores a message first and then queues it to the live sessions; receiving stores it,
 * tells the page, asks for its file and acknowledges it. What a peer missed while away is made up
 * by queue_catch_up(), which works from the store alone, so the store has to be written before
 * anything is queued. Handlers take the peer's user id from the session, not from the frame.
 */
#include "localchat/messaging/messaging.h"

#include <algorithm>

#include "localchat/instance.h"
#include "localchat/messaging/file_transfer.h"
#include "localchat/text_rules.h"

namespace tallowin::localchat {
namespace {

bool has_feature(const PeerSession& session, std::string_view feature) {
  const auto& features = session.identity().features;
  return std::find(features.begin(), features.end(), feature) != features.end();
}

bool is_room(std::string_view chat) { return chat == kRoomChat; }

// The frame is built for each session, since two computers of one user may differ in the features
// they announce.
void queue_message(PeerSession& session, const ChatMessage& message) {
  session.queue(message_frame_for(message, has_feature(session, kFeatureFiles)));
}

// Invalid or misaddressed frames are dropped without an answer. Room messages get no AckFrame, as
// they come again through the room replay instead.
void receive_message(Instance& instance, const std::shared_ptr<PeerSession>& session, const MessageFrame& frame) {
  const std::string& own_id = instance.user_id();
  const std::string& peer_id = session->identity().user_id;
  if (frame.to && *frame.to != own_id) return;
  // A direct message is filed under the sender's id, so both directions of a talk share one chat
  // on this computer.
  const std::string chat = frame.to ? peer_id : std::string(kRoomChat);
  const std::string_view body = trim_unicode(frame.body);
  if (!is_valid_id(frame.id) || (body.empty() && !frame.file) || char_count(body) > kMaxBodyChars) return;

  NewMessage row{frame.id,          chat,          peer_id, clean_name(frame.name),
                 std::string(body), frame.sent_at, true,    frame.reply_to};
  std::optional<FileInfo> file = frame.file;
  // A file over the limit is left off and the message is stored without it. The check also means
  // that the cast to a signed size below cannot overflow.
  if (file && file->size > kMaxFileBytes) file.reset();
  if (file) {
    row.file_name = clean_file_name(file->name);
    row.file_mime = clean_mime(file->mime);
    row.file_size = static_cast<std::int64_t>(file->size);
    row.file_state = "waiting";
  }
  // True means a new row, false a message the store already knows, and an error that nothing was
  // stored. Only the first sends a message event, so a replayed message does not show up twice.
  auto stored = instance.store().store_message(row);
  if (stored.ok() && *stored) {
    // An empty file has nothing to fetch: it is complete before anyone sees it.
    const bool empty_file = file && file->size == 0;
    if (empty_file) complete_empty_file(instance, frame.id, *row.file_name);
    // The page gets the row as the store holds it, with the cleaned name and file state, not the
    // values of the frame.
    if (auto message = instance.store().message(frame.id); message.ok() && *message)
      instance.emit(kMessageEvent, to_json(**message));
    if (empty_file)
      emit_file_state(instance, frame.id, "ready");
    else if (file)
      session->queue(FileRequestFrame{frame.id});
  } else if (stored.ok() && file) {
    // Offered again by its author: a file given up is fetched once more.
    if (auto again = instance.store().set_file_waiting_again(frame.id, peer_id); again.ok() && *again)
      session->queue(FileRequestFrame{frame.id});
  }
  // A copy already stored, or deleted earlier, is acknowledged all the same;
  // one that could not be stored is not, so the sender's next catch-up
  // brings it again.
  if (!is_room(chat) && stored.ok()) session->queue(AckFrame{frame.id});
}

void receive_typing(Instance& instance, const PeerSession& session, const TypingFrame& frame) {
  const std::string& peer_id = session.identity().user_id;
  // Typing on another computer of the same user is ignored, and so is a frame meant for someone
  // else.
  if ((frame.to && *frame.to != instance.user_id()) || peer_id == instance.user_id()) return;
  instance.emit(kTypingEvent,
                {{"chat", frame.to ? peer_id : std::string(kRoomChat)}, {"userId", peer_id}, {"typing", frame.typing}});
}

void receive_read(Instance& instance, const PeerSession& session, const ReadFrame& frame) {
  const std::string& peer_id = session.identity().user_id;
  if (peer_id == instance.user_id()) return;
  auto changed = instance.store().mark_read(peer_id, instance.user_id(), frame.up_to);
  // A peer sends its read mark again at each catch-up, so the page is told only when messages
  // really changed.
  if (changed.ok() && *changed > 0) instance.emit(kReadEvent, {{"chat", peer_id}, {"upTo", frame.up_to}});
}

void receive_ack(Instance& instance, const PeerSession& session, const AckFrame& frame) {
  auto delivered = instance.store().mark_delivered(frame.id, session.identity().user_id, instance.user_id());
  if (delivered.ok() && *delivered) instance.emit(kDeliveredEvent, frame.id);
}

}  // namespace

bool is_valid_chat(std::string_view chat) { return is_room(chat) || is_valid_id(chat); }

// Gives the first failure found, or nullopt when the message may be sent. It expects a body
// already trimmed, so one of blanks only counts as empty. The id check has to pass before
// attach_file() uses the id as a folder name.
std::optional<std::string_view> send_check(std::string_view trimmed_body, bool has_file, std::string_view id,
                                           std::string_view chat, std::string_view own_id) {
  if (trimmed_body.empty() && !has_file) return kWriteFirst;
  if (char_count(trimmed_body) > kMaxBodyChars) return kBodyTooLong;
  if (!is_valid_id(id)) return kBadMessageId;
  if (!is_valid_chat(chat) || chat == own_id) return kBadChat;
  return std::nullopt;
}

std::string file_line(std::string_view file_name) {
  return "[File: " + std::string(file_name) + " - update Tallowin to open it]";
}

// Trimming comes before the cut, so leading blanks do not use up the limit.
std::string clean_mime(std::string_view mime) { return std::string(first_chars(trim_unicode(mime), kMaxMimeChars)); }

MessageFrame message_frame_for(const ChatMessage& message, bool peer_has_files) {
  MessageFrame frame;
  frame.id = message.id;
  // A frame without `to` is a room message; receive_message() reads it that way.
  if (!is_room(message.chat)) frame.to = message.chat;
  frame.name = message.sender_name;
  frame.body = message.body;
  frame.sent_at = message.sent_at;
  frame.reply_to = message.reply_to_id;
  if (message.file) {
    if (peer_has_files) {
      // A negative size would turn into a huge unsigned number, -1 into 18446744073709551615, so
      // it is raised to 0 first.
      frame.file = FileInfo{message.file->name, message.file->mime,
                            static_cast<std::uint64_t>(std::max<std::int64_t>(message.file->size, 0))};
    } else {
      // A peer without file support gets a text line instead: the body "Hi" with the file a.pdf
      // becomes "Hi", a line break and the file_line() text for a.pdf. The stored message keeps
      // its own body.
      frame.body =
          message.body.empty() ? file_line(message.file->name) : message.body + "\n" + file_line(message.file->name);
    }
  }
  return frame;
}

Result<ChatMessage> send_message(Instance& instance, const OutgoingMessage& message) {
  const std::string_view body = trim_unicode(message.body);
  if (auto failure = send_check(body, message.file.has_value(), message.id, message.chat, instance.user_id()))
    return Failure{std::string(*failure)};

  NewMessage row{message.id,        message.chat,      instance.user_id(),    instance.name(),
                 std::string(body), system_clock_ms(), is_room(message.chat), message.reply_to};
  // The file is attached before the row is stored, because the row needs its final name, size and
  // path. If attaching fails, no message is stored.
  if (message.file) {
    auto attached = attach_file(instance, message.id, *message.file);
    if (!attached) return Failure{attached.error()};
    row.file_name = attached->name;
    row.file_mime = attached->mime;
    row.file_size = attached->size;
    row.file_state = "ready";
    row.file_path = attached->path.string();
  }
  auto stored = instance.store().store_message(row);
  if (!stored) return Failure{stored.error()};
  // An id the store already knows is refused here, before anything is queued, so one id goes out
  // as one message.
  if (!*stored) return Failure{std::string(kAlreadySent)};
  auto read_back = instance.store().message(message.id);
  if (!read_back) return Failure{read_back.error()};
  if (!*read_back) return Failure{std::string(kAlreadySent)};
  const ChatMessage& sent = **read_back;

  // A direct message goes to every connected computer of the user. With none connected the list is
  // empty and the call still succeeds; the stored message waits for queue_catch_up().
  const auto sessions =
      is_room(message.chat) ? instance.sessions().sessions() : instance.sessions().sessions_of_user(message.chat);
  for (const auto& session : sessions) queue_message(*session, sent);
  return sent;
}

// The frame's type picks the handler at compile time. A type without a branch is passed over
// without a compile error, so a new kind of frame needs its branch added here.
void handle_frame(Instance& instance, const std::shared_ptr<PeerSession>& session, const Frame& frame) {
  std::visit(
      [&](const auto& f) {
        using F = std::decay_t<decltype(f)>;
        if constexpr (std::is_same_v<F, MessageFrame>)
          receive_message(instance, session, f);
        else if constexpr (std::is_same_v<F, AckFrame>)
          receive_ack(instance, *session, f);
        else if constexpr (std::is_same_v<F, TypingFrame>)
          receive_typing(instance, *session, f);
        else if constexpr (std::is_same_v<F, ReadFrame>)
          receive_read(instance, *session, f);
        else if constexpr (std::is_same_v<F, FileRequestFrame>)
          serve_file(instance, session, f.id);
        else if constexpr (std::is_same_v<F, FileChunkFrame>)
          receive_chunk(instance, session, {f.id, f.offset, f.data});
        else if constexpr (std::is_same_v<F, FileMissingFrame>)
          receive_missing(instance, session, f.id);
        // A later Hello, Ping and Status only count as signs of life here.
      },
      frame);
}

// Joins the path of FileChunkFrame, which the visitor above also hands on as a FileChunkText.
void handle_frame(Instance& instance, const std::shared_ptr<PeerSession>& session, const FileChunkText& chunk) {
  receive_chunk(instance, session, chunk);
}

// Queues what the peer behind this session may have missed: room messages, undelivered direct
// ones, the read mark and requests for files still waiting. Sending a message twice does no harm,
// as the receiver's store recognises its id.
void queue_catch_up(Instance& instance, const std::shared_ptr<PeerSession>& session) {
  ChatStore& store = instance.store();
  const std::string& own_id = instance.user_id();
  const std::string& peer_id = session->identity().user_id;
  if (auto replay = store.room_replay(own_id))
    for (const ChatMessage& message : *replay) queue_message(*session, message);
  // Another computer of the same user has no direct chat with this one, so it gets only the room
  // replay and the file requests.
  if (peer_id != own_id) {
    if (auto waiting = store.undelivered(peer_id, own_id))
      for (const ChatMessage& message : *waiting) queue_message(*session, message);
    if (has_feature(*session, kFeatureRead)) {
      if (auto mark = store.read_mark(peer_id); mark.ok() && *mark) session->queue(ReadFrame{**mark});
    }
  }
  // A download cut off by a lost session is still waiting in the store, so it is requested again
  // here and starts over at offset 0.
  if (has_feature(*session, kFeatureFiles)) {
    if (auto files = store.waiting_files_from(peer_id))
      for (const std::string& id : *files) session->queue(FileRequestFrame{id});
  }
}

Status mark_chat_read(Instance& instance, const std::string& chat) {
  // The room has no read mark, so marking it read succeeds without doing anything.
  if (is_room(chat) || !is_valid_id(chat)) return {};
  ChatStore& store = instance.store();
  auto newest = store.newest_from_peer(chat);
  if (!newest) return Failure{newest.error()};
  if (!*newest) return {};
  auto mark = store.read_mark(chat);
  if (!mark) return Failure{mark.error()};
  // The mark only moves forward. With a mark of 2000, a newest message of 1500 or 2000 changes
  // nothing, while 2500 is saved and sent.
  if (*mark && **mark >= **newest) return {};
  // Saving comes before sending, so a peer that is away gets the mark at its next catch-up.
  if (auto saved = store.set_read_mark(chat, **newest); !saved) return saved;
  for (const auto& session : instance.sessions().sessions_of_user(chat))
    if (has_feature(*session, kFeatureRead)) session->queue(ReadFrame{**newest});
  return {};
}

void send_typing(Instance& instance, const std::string& chat, bool typing) {
  TypingFrame frame{is_room(chat) ? std::nullopt : std::optional(chat), typing};
  for (const auto& session : instance.sessions().sessions()) {
    if (!has_feature(*session, kFeatureTyping)) continue;
    // For the room the frame has no `to` and goes to each session that knows typing; otherwise
    // only the sessions of that one user get it. Nothing is stored, so a peer that is away never
    // hears of it.
    if (!is_room(chat) && session->identity().user_id != chat) continue;
    session->queue(frame);
  }
}

void set_own_idle(Instance& instance, bool idle) {
  // Setting the flag and reading its old value are one atomic step, so of two threads reporting
  // the same change only one sends the StatusFrame.
  if (instance.exchange_idle(idle) == idle) return;
  for (const auto& session : instance.sessions().sessions())
    if (session->identity().sends_status) session->queue(StatusFrame{idle});
}

}  // namespace tallowin::localchat
