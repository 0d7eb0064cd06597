// What one received transport message means to a live session: a frame, a
// file chunk, a text to skip, or the end of the stream (it did not
// authenticate). Pure; belongs to the session's reader.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "core/types.h"
#include "localchat/frames/file_chunk.h"
#include "localchat/frames/frame.h"
#include "localchat/noise/transport.h"

namespace tallowin::localchat {

struct NotAFrame {};     // decrypted, but not a frame: skipped
struct StreamBroken {};  // failed authentication: the reader ends

// A FileChunk written the usual way comes as FileChunkText, pointing into
// the plaintext; written any other way, as a Frame like the rest.
using Incoming = std::variant<Frame, FileChunkText, NotAFrame, StreamBroken>;

// `plaintext` receives the message's plaintext, its room used again; what
// comes back may point into it until it changes.
Incoming open_message(noise::Transport& transport, std::span<const std::uint8_t> message, Bytes& plaintext);

}  // namespace tallowin::localchat
