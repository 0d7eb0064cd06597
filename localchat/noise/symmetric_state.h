// Noise SymmetricState: the chaining key, the handshake hash and the
// handshake's cipher. Plain value owned by one handshake; not thread-safe.
// Copies are cheap, so a caller can work on a copy and keep it only when
// every step succeeded.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "core/types.h"
#include "localchat/noise/cipher_state.h"
#include "localchat/noise/primitives.h"

namespace tallowin::localchat::noise {

class SymmetricState {
 public:
  // InitializeSymmetric(protocol_name): h is the name padded with zeros when
  // it fits in kHashLen bytes, else its hash; ck = h.
  [[nodiscard]] bool initialize(std::string_view protocol_name);

  [[nodiscard]] bool mix_key(std::span<const std::uint8_t> input_key_material);
  [[nodiscard]] bool mix_hash(std::span<const std::uint8_t> data);
  [[nodiscard]] bool encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& out);
  [[nodiscard]] bool decrypt_and_hash(std::span<const std::uint8_t> ciphertext, Bytes& out);
  // The two transport cipher states: initiator to responder, then back.
  [[nodiscard]] bool split(CipherState& initiator_to_responder, CipherState& responder_to_initiator);

  bool has_key() const { return cipher_.has_key(); }
  const HashValue& handshake_hash() const { return h_; }

 private:
  ChainingKey ck_;
  HashValue h_{};
  CipherState cipher_;
};

}  // namespace tallowin::localchat::noise
