// libFuzzer target: frame decoding. Any text either is not a frame or
// decodes to a frame whose encoding decodes to the same frame.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "localchat/frames/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallowin::localchat;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto frame = decode_frame(text);
  if (!frame) return 0;
  const auto again = decode_frame(encode_frame(*frame));
  if (!again || !(*again == *frame)) __builtin_trap();
  return 0;
}
