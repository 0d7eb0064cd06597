// The wire framing of Noise messages: a 2-byte big-endian length, then that
// many bytes. Used during the handshake and afterwards.
//
// Byte layout: doc/wire_format.md. Pure code; a MessageReader belongs to
// one connection's reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "core/result.h"
#include "core/types.h"
#include "localchat/noise/noise_constants.h"

namespace tallowin::localchat::noise {

inline constexpr std::size_t kLengthPrefixLen = 2;
static_assert(kMaxMessageLen == (1u << (8 * kLengthPrefixLen)) - 1, "the prefix spans exactly the longest message");

// The prefix followed by `message`; fails for messages over 65535 bytes.
Result<Bytes> frame_message(std::span<const std::uint8_t> message);

// The length a prefix announces.
std::size_t announced_length(std::span<const std::uint8_t, kLengthPrefixLen> prefix);

// Splits a byte stream into messages. Bytes may arrive in any pieces; a
// zero-length message is a valid (empty) message.
class MessageReader {
 public:
  void feed(std::span<const std::uint8_t> bytes);
  // The next complete message, if the buffered bytes hold one.
  std::optional<Bytes> next();
  // Bytes received but not yet returned as a message.
  std::size_t buffered() const { return buffer_.size() - start_; }

 private:
  Bytes buffer_;
  std::size_t start_ = 0;
};

}  // namespace tallowin::localchat::noise
