/*
 * Keeps a handshake's running hash, chaining key and cipher in step. After initialize(), mix_key()
 * advances ck_ and rekeys cipher_, while mix_hash() folds data into h_. Both ends must make
 * matching calls in the same order, or their keys and hashes part.
 */
#include "localchat/noise/symmetric_state.h"

#include <algorithm>

namespace tallowin::localchat::noise {

bool SymmetricState::initialize(std::string_view protocol_name) {
  const auto* name = reinterpret_cast<const std::uint8_t*>(protocol_name.data());
  // With the 32 bytes of BLAKE2s-256, a 32-byte name is copied unpadded and a 33-byte one is
  // hashed.
  if (protocol_name.size() <= kHashLen) {
    h_.fill(0);
    std::copy(name, name + protocol_name.size(), h_.begin());
  } else if (!hash({name, protocol_name.size()}, {}, h_)) {
    return false;
  }
  ck_ = ChainingKey(std::span<const std::uint8_t, kHashLen>(h_));
  cipher_ = CipherState();
  return true;
}

bool SymmetricState::mix_key(std::span<const std::uint8_t> input_key_material) {
  ChainingKey next_ck;
  Secret<kHashLen> temp_k;
  // Derives into temporaries, so a failure leaves ck_ and cipher_ as they were.
  if (!hkdf2(ck_.span(), input_key_material, next_ck, temp_k)) return false;
  ck_ = next_ck;
  // kHashLen equals kKeyLen for BLAKE2s, so no truncation is needed.
  static_assert(kHashLen == kKeyLen);
  cipher_.initialize_key(temp_k);
  return true;
}

bool SymmetricState::mix_hash(std::span<const std::uint8_t> data) {
  HashValue next;
  if (!hash(h_, data, next)) return false;
  h_ = next;
  return true;
}

bool SymmetricState::encrypt_and_hash(std::span<const std::uint8_t> plaintext, Bytes& out) {
  // The old h_ is the associated data; only then does the ciphertext, not the plaintext, enter it.
  return cipher_.encrypt_with_ad(h_, plaintext, out) && mix_hash(out);
}

bool SymmetricState::decrypt_and_hash(std::span<const std::uint8_t> ciphertext, Bytes& out) {
  // h before mixing in the ciphertext is the associated data.
  return cipher_.decrypt_with_ad(h_, ciphertext, out) && mix_hash(ciphertext);
}

bool SymmetricState::split(CipherState& initiator_to_responder, CipherState& responder_to_initiator) {
  Secret<kHashLen> temp_k1, temp_k2;
  if (!hkdf2(ck_.span(), {}, temp_k1, temp_k2)) return false;
  initiator_to_responder.initialize_key(temp_k1);
  responder_to_initiator.initialize_key(temp_k2);
  return true;
}

}  // namespace tallowin::localchat::noise
