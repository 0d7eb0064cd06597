// What one received transport message means to a live session: a frame, a
// text to skip, or the end of the stream (it did not authenticate).
// Pure; belongs to the session's reader.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "localchat/frames/frame.h"
#include "localchat/noise/transport.h"

namespace tallowin::localchat {

struct NotAFrame {};     // decrypted, but not a frame: skipped
struct StreamBroken {};  // failed authentication: the reader ends

using Incoming = std::variant<Frame, NotAFrame, StreamBroken>;

Incoming open_message(noise::Transport& transport, std::span<const std::uint8_t> message);

}  // namespace tallowin::localchat
