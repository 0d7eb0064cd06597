// FileChunk frames, nearly all of what a file transfer sends, written and
// read without building JSON values, with a Base64 of their own: file bytes
// are no secret from the peer they are sent to, so the constant-time coding
// that keys need would only slow them down.
//
// The text written is byte for byte what encode_frame writes for the same
// chunk, and reading takes exactly what decode_frame and
// decode_base64_strict take. Pure code.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/types.h"

namespace tallowin::localchat {

// Appends the frame text of the chunk holding `bytes`, at `offset` of the
// file of message `id`, to `out`, the Base64 written straight into it.
void append_file_chunk(std::string& out, std::string_view id, std::uint64_t offset,
                       std::span<const std::uint8_t> bytes);

// A FileChunk frame's fields, pointing into its text.
struct FileChunkText {
  std::string_view id;
  std::uint64_t offset = 0;
  std::string_view data;  // standard Base64, not checked yet
};

// The chunk in `text` when it is written the way encode_frame writes one
// (fields in order, no spaces, nothing escaped); nothing otherwise, when
// decode_frame is the one to read it.
std::optional<FileChunkText> read_file_chunk(std::string_view text);

// Standard Base64 with its padding into `out` (replacing what it held);
// false for what decode_base64_strict refuses.
bool decode_chunk_data(std::string_view text, Bytes& out);

}  // namespace tallowin::localchat
