// Noise CipherState: a key (or none yet) and a 64-bit counter nonce.
// Plain value owned by one handshake or one transport direction; not
// thread-safe. The key is wiped when the state goes.
#pragma once

#include <cstdint>
#include <span>

#include "core/types.h"
#include "localchat/noise/primitives.h"

namespace tallowin::localchat::noise {

class CipherState {
 public:
  CipherState() = default;
  explicit CipherState(const SymmetricKey& key) { initialize_key(key); }

  void initialize_key(const SymmetricKey& key) {
    key_ = key;
    has_key_ = true;
    nonce_ = 0;
  }
  bool has_key() const { return has_key_; }
  std::uint64_t nonce() const { return nonce_; }

  // Without a key the plaintext passes unchanged. Fails (and the nonce
  // stays) when the nonce is exhausted or the primitive fails.
  [[nodiscard]] bool encrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                                     Bytes& out);
  // The same into `out`, exactly plaintext.size() + kTagLen bytes; needs a key.
  [[nodiscard]] bool encrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> plaintext,
                                     std::span<std::uint8_t> out);
  // Fails when authentication fails; the nonce then stays as it was.
  [[nodiscard]] bool decrypt_with_ad(std::span<const std::uint8_t> ad, std::span<const std::uint8_t> ciphertext,
                                     Bytes& out);

 private:
  SymmetricKey key_;
  bool has_key_ = false;
  std::uint64_t nonce_ = 0;
};

}  // namespace tallowin::localchat::noise
