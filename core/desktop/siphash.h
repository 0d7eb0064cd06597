// SipHash with a chosen number of compression and finalisation rounds, as
// defined by Aumasson and Bernstein ("SipHash: a fast short-input PRF").
// SipHash-1-3 names the person pictures of the notification cache.
#pragma once

#include <cstdint>
#include <span>

namespace tallowin {

struct SipKey {
  std::uint64_t k0 = 0;
  std::uint64_t k1 = 0;
};

// SipHash-c-d of `message` under `key`, as the 64-bit number whose
// little-endian bytes are the function's output.
std::uint64_t siphash(int c_rounds, int d_rounds, const SipKey& key, std::span<const std::uint8_t> message);

inline std::uint64_t siphash13(const SipKey& key, std::span<const std::uint8_t> message) {
  return siphash(1, 3, key, message);
}

}  // namespace tallowin
