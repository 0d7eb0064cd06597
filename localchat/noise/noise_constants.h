// Sizes and limits of Noise_XX_25519_ChaChaPoly_BLAKE2s, in one place.
// Each is derived from the primitives where it can be.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tallowin::localchat::noise {

inline constexpr std::string_view kProtocolName = "Noise_XX_25519_ChaChaPoly_BLAKE2s";

// Primitive sizes.
inline constexpr std::size_t kDhLen = 32;     // X25519 keys and shared secrets
inline constexpr std::size_t kKeyLen = 32;    // ChaCha20-Poly1305 key
inline constexpr std::size_t kTagLen = 16;    // Poly1305 tag
inline constexpr std::size_t kNonceLen = 12;  // 4 zero bytes, then the counter little-endian
inline constexpr std::size_t kHashLen = 32;   // BLAKE2s-256
inline constexpr std::size_t kBlockLen = 64;  // BLAKE2s block, used by its HMAC

// The counter value 2^64-1 is reserved: a cipher state refuses to use it.
inline constexpr std::uint64_t kMaxNonce = UINT64_MAX;

// Every Noise message, handshake or transport, is at most this long.
inline constexpr std::size_t kMaxMessageLen = 65535;
inline constexpr std::size_t kMaxPlaintextLen = kMaxMessageLen - kTagLen;
static_assert(kMaxPlaintextLen == 65519);

// An encrypted static key inside a handshake message.
inline constexpr std::size_t kEncryptedKeyLen = kDhLen + kTagLen;

// XX handshake messages with empty payloads:
//   -> e                 e
//   <- e, ee, s, es      e + encrypted s + tag of the payload
//   -> s, se             encrypted s + tag of the payload
inline constexpr std::size_t kFirstMessageMinLen = kDhLen;
inline constexpr std::size_t kSecondMessageMinLen = kDhLen + kEncryptedKeyLen + kTagLen;
inline constexpr std::size_t kThirdMessageMinLen = kEncryptedKeyLen + kTagLen;
static_assert(kSecondMessageMinLen == 96 && kThirdMessageMinLen == 64);

}  // namespace tallowin::localchat::noise
