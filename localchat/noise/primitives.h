// The Noise primitives on OpenSSL 3: X25519, ChaCha20-Poly1305 with Noise's
// nonce layout, BLAKE2s-256, its HMAC and the Noise HKDF.
//
// Pure functions over caller-owned buffers; any thread. Each reports
// failure (an OpenSSL error, a failed authentication, a DH result of zero)
// as false or std::nullopt and never says which step failed.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "core/types.h"
#include "localchat/noise/noise_constants.h"
#include "localchat/noise/secret.h"

namespace tallowin::localchat::noise {

using PublicKey = std::array<std::uint8_t, kDhLen>;
using PrivateKey = Secret<kDhLen>;
using SymmetricKey = Secret<kKeyLen>;
using HashValue = std::array<std::uint8_t, kHashLen>;
using ChainingKey = Secret<kHashLen>;

struct KeyPair {
  PrivateKey private_key;
  PublicKey public_key;
};

// A new pair from the system's secure random source.
[[nodiscard]] std::optional<KeyPair> generate_keypair();
// The pair of a given private key.
[[nodiscard]] std::optional<KeyPair> keypair_from_private(std::span<const std::uint8_t, kDhLen> private_key);
// X25519(private, public). Fails when the peer's key gives an all-zero secret.
[[nodiscard]] bool dh(const PrivateKey& private_key, const PublicKey& public_key, Secret<kDhLen>& shared);

// ChaCha20-Poly1305 with the nonce 0x00000000 || little-endian(nonce).
// `out` receives ciphertext followed by the tag.
[[nodiscard]] bool aead_encrypt(const SymmetricKey& key, std::uint64_t nonce, std::span<const std::uint8_t> ad,
                                std::span<const std::uint8_t> plaintext, Bytes& out);
// The same into `out`, which must be exactly plaintext.size() + kTagLen bytes.
[[nodiscard]] bool aead_encrypt(const SymmetricKey& key, std::uint64_t nonce, std::span<const std::uint8_t> ad,
                                std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out);
// False when the tag does not authenticate `ciphertext` (which ends with it).
[[nodiscard]] bool aead_decrypt(const SymmetricKey& key, std::uint64_t nonce, std::span<const std::uint8_t> ad,
                                std::span<const std::uint8_t> ciphertext, Bytes& out);

// BLAKE2s-256 of the concatenation of `a` and `b`.
[[nodiscard]] bool hash(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, HashValue& out);

// Noise's HKDF(chaining_key, input_key_material) with two outputs.
[[nodiscard]] bool hkdf2(std::span<const std::uint8_t, kHashLen> chaining_key,
                         std::span<const std::uint8_t> input_key_material, Secret<kHashLen>& output1,
                         Secret<kHashLen>& output2);

}  // namespace tallowin::localchat::noise
