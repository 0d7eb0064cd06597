// Minisign signatures (https://jedisct1.github.io/minisign/), checked with
// libsodium's Ed25519.
//
// Public key file, two lines:
//   untrusted comment: <text>
//   Base64( "Ed" | key id (8) | Ed25519 public key (32) )
// Signature file, four lines:
//   untrusted comment: <text>
//   Base64( algorithm (2) | key id (8) | signature (64) )
//   trusted comment: <text>
//   Base64( global signature (64) )
// The algorithm "ED" signs the BLAKE2b-512 hash of the file ("prehashed"),
// the older "Ed" the file itself. The global signature covers the signature
// followed by the trusted comment's text, so the comment cannot be changed.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/result.h"

namespace tallowin {

struct MinisignKey {
  std::array<std::uint8_t, 8> key_id;
  std::array<std::uint8_t, 32> public_key;
};

// Reads a public key given as the Base64 of its file (152 characters for the
// usual two-line file).
Result<MinisignKey> parse_minisign_key(std::string_view base64_file);

// Checks `data` against a signature given as the Base64 of its file. The
// failure says whether another key signed it or the signature does not match.
Status verify_minisign(const MinisignKey& key, std::string_view base64_signature_file,
                       std::span<const std::uint8_t> data);

}  // namespace tallowin
