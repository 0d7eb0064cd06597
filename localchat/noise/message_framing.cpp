/*
 * Puts a length prefix on outgoing messages and cuts the incoming byte stream back into messages.
 * The reader keeps a read offset into its buffer, so handing out a message does not shift the
 * bytes behind it.
 */
#include "localchat/noise/message_framing.h"

namespace tallowin::localchat::noise {

Result<Bytes> frame_message(std::span<const std::uint8_t> message) {
  if (message.size() > kMaxMessageLen) return Failure{"The message is too long to send."};
  Bytes out;
  out.reserve(kLengthPrefixLen + message.size());
  // A message of 300 bytes gets the prefix 0x01 0x2c, since 1 * 256 + 44 = 300.
  out.push_back(static_cast<std::uint8_t>(message.size() >> 8));
  out.push_back(static_cast<std::uint8_t>(message.size() & 0xff));
  out.insert(out.end(), message.begin(), message.end());
  return out;
}

std::size_t announced_length(std::span<const std::uint8_t, kLengthPrefixLen> prefix) {
  return (static_cast<std::size_t>(prefix[0]) << 8) | prefix[1];
}

void MessageReader::feed(std::span<const std::uint8_t> bytes) {
  // Drop what was already handed out before the buffer grows.
  if (start_ > 0 && start_ >= buffer_.size() / 2) {
    // Waiting until half the buffer is used up means an erase never moves more bytes than it
    // drops.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(start_));
    start_ = 0;
  }
  buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
}

std::optional<Bytes> MessageReader::next() {
  if (buffered() < kLengthPrefixLen) return std::nullopt;
  const std::size_t length =
      announced_length(std::span<const std::uint8_t, kLengthPrefixLen>(buffer_.data() + start_, kLengthPrefixLen));
  // The prefix stays unread until the whole body is there, so a later call parses it again.
  if (buffered() < kLengthPrefixLen + length) return std::nullopt;
  const auto begin = buffer_.begin() + static_cast<std::ptrdiff_t>(start_ + kLengthPrefixLen);
  Bytes message(begin, begin + static_cast<std::ptrdiff_t>(length));
  start_ += kLengthPrefixLen + length;
  if (start_ == buffer_.size()) {
    buffer_.clear();
    start_ = 0;
  }
  return message;
}

}  // namespace tallowin::localchat::noise
