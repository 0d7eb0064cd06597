// The transport phase of a Noise session: one cipher state per direction.
// Owned by one session task; not thread-safe. Keys are wiped when it goes.
#pragma once

#include <span>

#include "core/result.h"
#include "core/types.h"
#include "localchat/noise/cipher_state.h"

namespace tallowin::localchat::noise {

class Transport {
 public:
  Transport(CipherState send, CipherState receive) : send_(std::move(send)), receive_(std::move(receive)) {}

  // One transport message carrying `plaintext` (at most kMaxPlaintextLen
  // bytes); empty associated data.
  Result<Bytes> encrypt(std::span<const std::uint8_t> plaintext);
  // Appends one transport message carrying `plaintext` to `wire` as it goes
  // on the wire: its length prefix, then the message encrypted into place.
  // Nothing is appended on failure.
  Status append_framed(std::span<const std::uint8_t> plaintext, Bytes& wire);
  // The plaintext of one transport message. A failure means the peer or the
  // network tampered with the stream: the session must end.
  Result<Bytes> decrypt(std::span<const std::uint8_t> message);
  // The same into `plaintext`, whose room is used again.
  Status decrypt(std::span<const std::uint8_t> message, Bytes& plaintext);

 private:
  CipherState send_;
  CipherState receive_;
};

}  // namespace tallowin::localchat::noise
