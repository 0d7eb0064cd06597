/*
 * Seals and opens session messages with one cipher state per direction. Both sending calls share
 * send_, and both decrypt() forms share receive_. Noise numbers the messages of each direction, so
 * they must be sent and opened in the order they were sealed.
 */
#include "localchat/noise/transport.h"

#include "localchat/noise/message_framing.h"

namespace tallowin::localchat::noise {

Result<Bytes> Transport::encrypt(std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() > kMaxPlaintextLen) return Failure{"The message is too long to send."};
  Bytes out;
  if (!send_.encrypt_with_ad({}, plaintext, out)) return Failure{"The message could not be encrypted."};
  return out;
}

Status Transport::append_framed(std::span<const std::uint8_t> plaintext, Bytes& wire) {
  if (plaintext.size() > kMaxPlaintextLen) return Failure{"The message is too long to send."};
  const std::size_t start = wire.size();
  const std::size_t length = plaintext.size() + kTagLen;
  wire.resize(start + kLengthPrefixLen + length);
  // High byte first, counting the tag but not the prefix: 300 bytes of plaintext and a 16-byte tag
  // make 316, written 0x01 0x3c.
  wire[start] = static_cast<std::uint8_t>(length >> 8);
  wire[start + 1] = static_cast<std::uint8_t>(length & 0xff);
  if (!send_.encrypt_with_ad({}, plaintext, std::span(wire).subspan(start + kLengthPrefixLen))) {
    // Drops the prefix and the reserved room; messages already in `wire` stay.
    wire.resize(start);
    return Failure{"The message could not be encrypted."};
  }
  return {};
}

Result<Bytes> Transport::decrypt(std::span<const std::uint8_t> message) {
  Bytes out;
  if (auto status = decrypt(message, out); !status) return Failure{status.error()};
  return out;
}

Status Transport::decrypt(std::span<const std::uint8_t> message, Bytes& plaintext) {
  if (message.size() > kMaxMessageLen || !receive_.decrypt_with_ad({}, message, plaintext)) {
    return Failure{"A message from the peer could not be decrypted."};
  }
  return {};
}

}  // namespace tallowin::localchat::noise
