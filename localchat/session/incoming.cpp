/*
 * Decrypts one message and sorts it: the direct file-chunk reader gets the text first, the general
 * frame decoder second, and text that neither accepts becomes NotAFrame.
 */
#include "localchat/session/incoming.h"

namespace tallowin::localchat {

Incoming open_message(noise::Transport& transport, std::span<const std::uint8_t> message, Bytes& plaintext) {
  if (!transport.decrypt(message, plaintext)) return StreamBroken{};
  const std::string_view text(reinterpret_cast<const char*>(plaintext.data()), plaintext.size());
  if (auto chunk = read_file_chunk(text)) return *chunk;
  auto frame = decode_frame(text);
  if (!frame) return NotAFrame{};
  return std::move(*frame);
}

}  // namespace tallowin::localchat
