#include "localchat/session/incoming.h"

namespace tallowin::localchat {

Incoming open_message(noise::Transport& transport, std::span<const std::uint8_t> message) {
  auto plain = transport.decrypt(message);
  if (!plain) return StreamBroken{};
  auto frame = decode_frame(std::string_view(reinterpret_cast<const char*>(plain->data()), plain->size()));
  if (!frame) return NotAFrame{};
  return std::move(*frame);
}

}  // namespace tallowin::localchat
