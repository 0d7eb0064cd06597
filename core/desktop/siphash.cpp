/*
 * Computes a 64-bit SipHash of a span of bytes, with the number of rounds chosen by the caller.
 * siphash mixes the key into four words, feeds the message through compress in 8-byte blocks, then
 * runs rounds without input and folds the four words into one.
 */
#include "core/desktop/siphash.h"

#include <bit>

namespace tallowin {
namespace {

std::uint64_t load_le64(const std::uint8_t* p) {
  std::uint64_t v = 0;
  // Starts from p[7], which ends up as the top byte, so the result is the same whatever the
  // machine's byte order.
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

struct SipState {
  std::uint64_t v0, v1, v2, v3;

  void round() {
    v0 += v1;
    v1 = std::rotl(v1, 13);
    v1 ^= v0;
    v0 = std::rotl(v0, 32);
    v2 += v3;
    v3 = std::rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = std::rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = std::rotl(v1, 17);
    v1 ^= v2;
    v2 = std::rotl(v2, 32);
  }

  void compress(std::uint64_t m, int rounds) {
    v3 ^= m;
    for (int i = 0; i < rounds; ++i) round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t siphash(int c_rounds, int d_rounds, const SipKey& key, std::span<const std::uint8_t> message) {
  SipState s{key.k0 ^ 0x736f6d6570736575ULL, key.k1 ^ 0x646f72616e646f6dULL, key.k0 ^ 0x6c7967656e657261ULL,
             key.k1 ^ 0x7465646279746573ULL};

  const std::size_t whole = message.size() & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) s.compress(load_le64(message.data() + i), c_rounds);

  // The last block: the remaining bytes, with the message length's low byte on top.
  std::uint64_t last = static_cast<std::uint64_t>(message.size() & 0xff) << 56;
  // At most seven bytes are left, so they never reach the length in the top byte. For 13 bytes,
  // `whole` is 8, bytes 8 to 12 fill the low 40 bits and the top byte is 13.
  for (std::size_t i = whole; i < message.size(); ++i) last |= std::uint64_t{message[i]} << (8 * (i - whole));
  s.compress(last, c_rounds);

  s.v2 ^= 0xff;
  for (int i = 0; i < d_rounds; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

}  // namespace tallowin
