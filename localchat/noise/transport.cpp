#include "localchat/noise/transport.h"

namespace tallowin::localchat::noise {

Result<Bytes> Transport::encrypt(std::span<const std::uint8_t> plaintext) {
  if (plaintext.size() > kMaxPlaintextLen) return Failure{"The message is too long to send."};
  Bytes out;
  if (!send_.encrypt_with_ad({}, plaintext, out)) return Failure{"The message could not be encrypted."};
  return out;
}

Result<Bytes> Transport::decrypt(std::span<const std::uint8_t> message) {
  Bytes out;
  if (message.size() > kMaxMessageLen || !receive_.decrypt_with_ad({}, message, out)) {
    return Failure{"A message from the peer could not be decrypted."};
  }
  return out;
}

}  // namespace tallowin::localchat::noise
