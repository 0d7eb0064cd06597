// libFuzzer target: FileChunk frames without JSON values. Whatever the text,
// the fast reader either leaves it or reads what decode_frame reads; the
// chunk Base64 takes exactly what the core's strict Base64 takes; and a chunk
// written from the input's bytes is what encode_frame writes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "core/base64.h"
#include "localchat/frames/file_chunk.h"
#include "localchat/frames/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallowin;
  using namespace tallowin::localchat;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (const auto chunk = read_file_chunk(text)) {
    const auto frame = decode_frame(text);
    if (!frame || !std::holds_alternative<FileChunkFrame>(*frame) ||
        !(std::get<FileChunkFrame>(*frame) ==
          FileChunkFrame{std::string(chunk->id), chunk->offset, std::string(chunk->data)}))
      __builtin_trap();
  }

  Bytes decoded;
  const bool ok = decode_chunk_data(text, decoded);
  const auto core = decode_base64_strict(text);
  if (ok != core.has_value() || (ok && decoded != *core)) __builtin_trap();

  // The first bytes name the chunk; the rest are its contents.
  const std::size_t cut = size ? data[0] % 16 : 0;
  if (size > cut) {
    const std::string id(text.substr(1, cut));
    const std::span<const std::uint8_t> bytes(data + 1 + cut, size - 1 - cut);
    std::string written;
    append_file_chunk(written, id, size, bytes);
    if (written != encode_frame(FileChunkFrame{id, size, encode_base64(bytes)})) __builtin_trap();
  }
  return 0;
}
