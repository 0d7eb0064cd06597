/*
 * Seals and opens messages with a counter nonce that moves on only after the primitive succeeds.
 * Two ends stay in step only when messages are opened in the order they were sealed. The overloads
 * that size their own output pass data through while no key is set.
 */
#include "localchat/noise/cipher_state.h"

namespace tallowin::localchat::noise {

bool CipherState::encrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                                  Bytes& out) {
  if (!has_key_) {
    out.assign(plaintext.begin(), plaintext.end());
    return true;
  }
  if (nonce_ == kMaxNonce || !aead_encrypt(key_, nonce_, ad, plaintext, out)) return false;
  ++nonce_;
  return true;
}

bool CipherState::encrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                                  std::span<std::uint8_t> out) {
  // A missing key is a failure here: the fixed output has room for a tag that a pass-through would
  // not fill.
  if (!has_key_ || nonce_ == kMaxNonce || !aead_encrypt(key_, nonce_, ad, plaintext, out)) return false;
  ++nonce_;
  return true;
}

bool CipherState::decrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                                  Bytes& out) {
  if (!has_key_) {
    out.assign(ciphertext.begin(), ciphertext.end());
    return true;
  }
  if (nonce_ == kMaxNonce || !aead_decrypt(key_, nonce_, ad, ciphertext, out)) return false;
  ++nonce_;
  return true;
}

}  // namespace tallowin::localchat::noise
