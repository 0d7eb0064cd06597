/*
 * Builds the JSON objects for one message and for one chat summary with a fixed set of keys, so an
 * absent reply or file is written as null and its key stays.
 */
#include "localchat/store/records.h"

namespace tallowin::localchat {

Json to_json(const ChatMessage& m) {
  // Only the preview counts: a message whose reply_to_id is set but whose reply_to is empty gives
  // null here.
  Json reply = nullptr;
  if (m.reply_to) {
    reply = {{"id", m.reply_to->id},
             {"senderId", m.reply_to->sender_id},
             {"senderName", m.reply_to->sender_name},
             {"body", m.reply_to->body},
             {"fileName", m.reply_to->file_name ? Json(*m.reply_to->file_name) : Json(nullptr)}};
  }
  Json file = nullptr;
  if (m.file) {
    file = {{"name", m.file->name}, {"mime", m.file->mime}, {"size", m.file->size}, {"state", m.file->state}};
  }
  return {{"id", m.id},
          {"chat", m.chat},
          {"senderId", m.sender_id},
          {"senderName", m.sender_name},
          {"body", m.body},
          {"sentAt", m.sent_at},
          {"delivered", m.delivered},
          {"read", m.read},
          {"replyTo", std::move(reply)},
          {"file", std::move(file)},
          {"pinned", m.pinned}};
}

Json to_json(const ChatSummary& s) {
  return {{"chat", s.chat}, {"lastBody", s.last_body}, {"lastAt", s.last_at}, {"name", s.name}};
}

}  // namespace tallowin::localchat
