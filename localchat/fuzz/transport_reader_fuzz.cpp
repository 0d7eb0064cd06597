// libFuzzer target: the framed transport reader. The input scripts a byte
// stream of well-formed encrypted messages mixed with raw junk, delivered in
// pieces of any size; the reader must split it, stop at the first message
// that does not authenticate, and read every message before that exactly as
// it was sent.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "localchat/noise/message_framing.h"
#include "localchat/noise/transport.h"
#include "localchat/session/incoming.h"

namespace {

using namespace tallowin;
using namespace tallowin::localchat;

noise::Transport fixed_transport() {
  noise::SymmetricKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  return noise::Transport(noise::CipherState(key), noise::CipherState(key));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider input(data, size);
  noise::Transport sender = fixed_transport();
  noise::Transport receiver = fixed_transport();

  Bytes stream;
  std::vector<std::string> sent;  // texts of the messages before any junk
  bool junk_written = false;
  while (input.remaining_bytes() > 0 && sent.size() < 64) {
    if (input.ConsumeBool()) {
      const std::string text = input.ConsumeRandomLengthString(1024);
      auto sealed = sender.encrypt({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
      if (!sealed) __builtin_trap();
      const Bytes framed = noise::frame_message(sealed.value()).value();
      stream.insert(stream.end(), framed.begin(), framed.end());
      if (!junk_written) sent.push_back(text);
    } else {
      const auto junk = input.ConsumeBytes<std::uint8_t>(input.ConsumeIntegralInRange(0, 80));
      stream.insert(stream.end(), junk.begin(), junk.end());
      junk_written = junk_written || !junk.empty();
    }
  }

  noise::MessageReader reader;
  Bytes plaintext;
  std::size_t at = 0;
  std::size_t received = 0;
  const std::size_t piece = 1 + (size % 97);
  while (at < stream.size()) {
    const std::size_t n = std::min(piece, stream.size() - at);
    reader.feed({stream.data() + at, n});
    at += n;
    while (auto message = reader.next()) {
      const Incoming incoming = open_message(receiver, *message, plaintext);
      if (std::holds_alternative<StreamBroken>(incoming)) {
        if (received < sent.size()) __builtin_trap();  // a clean message was refused
        return 0;
      }
      if (received < sent.size()) {
        const auto expected = decode_frame(sent[received]);
        std::optional<Frame> frame;
        if (const auto* f = std::get_if<Frame>(&incoming)) frame = *f;
        if (const auto* chunk = std::get_if<FileChunkText>(&incoming))
          frame = FileChunkFrame{std::string(chunk->id), chunk->offset, std::string(chunk->data)};
        if (expected.has_value() != frame.has_value()) __builtin_trap();
        if (frame && !(*frame == *expected)) __builtin_trap();
      }
      ++received;
    }
  }
  if (received < sent.size()) __builtin_trap();
  return 0;
}
