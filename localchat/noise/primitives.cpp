/*
 * Wraps OpenSSL's X25519, ChaCha20-Poly1305 and BLAKE2s in the shapes that Noise needs. Key
 * generation feeds the DH, whose shared secrets go through the HMAC-based key derivation to become
 * cipher keys, while the plain hash serves the transcript. Failures are reported as false or an
 * empty optional, and contexts are freed on every path by their owning pointers. The only state
 * shared between calls is the pair of fetched algorithm objects, which are kept for the life of
 * the process.
 */
#include "localchat/noise/primitives.h"

#include <climits>
#include <memory>

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

namespace tallowin::localchat::noise {
namespace {

struct FreePkey {
  void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct FreePkeyCtx {
  void operator()(EVP_PKEY_CTX* p) const { EVP_PKEY_CTX_free(p); }
};
struct FreeCipherCtx {
  void operator()(EVP_CIPHER_CTX* p) const { EVP_CIPHER_CTX_free(p); }
};
struct FreeMdCtx {
  void operator()(EVP_MD_CTX* p) const { EVP_MD_CTX_free(p); }
};
using Pkey = std::unique_ptr<EVP_PKEY, FreePkey>;

// Fetched once; fetched algorithm objects may be used from any thread.
const EVP_CIPHER* chacha20_poly1305() {
  // The static is initialised once, even with several threads calling. A failed fetch leaves null
  // for good, which is why callers test the result before use.
  static EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
  return cipher;
}
const EVP_MD* blake2s() {
  static EVP_MD* md = EVP_MD_fetch(nullptr, "BLAKE2S-256", nullptr);
  return md;
}

// Bytes 0 to 3 stay zero and the counter follows with its low byte first: n = 258 (0x0102) gives
// byte 4 = 0x02, byte 5 = 0x01 and zeros after that.
std::array<std::uint8_t, kNonceLen> noise_nonce(std::uint64_t n) {
  std::array<std::uint8_t, kNonceLen> nonce{};
  for (std::size_t i = 0; i < 8; ++i) nonce[4 + i] = static_cast<std::uint8_t>(n >> (8 * i));
  return nonce;
}

// OpenSSL's cipher calls take lengths as int, so a larger size would be cut by the cast.
bool fits_int(std::size_t n) { return n <= static_cast<std::size_t>(INT_MAX); }

// HMAC-BLAKE2s as Noise defines HMAC-HASH: the key padded to one block.
bool hmac(std::span<const std::uint8_t> key, std::span<const std::uint8_t> a, std::span<const std::uint8_t> b,
          Secret<kHashLen>& out) {
  static_assert(kHashLen <= kBlockLen);
  if (key.size() > kBlockLen) return false;  // Noise only uses keys of kHashLen bytes
  Secret<kBlockLen> inner_pad, outer_pad;
  for (std::size_t i = 0; i < kBlockLen; ++i) {
    // A 32-byte key fills the first half of the block; the other 32 bytes count as zero, leaving
    // the bare pad values 0x36 and 0x5c.
    const std::uint8_t k = i < key.size() ? key[i] : 0;
    inner_pad.data()[i] = k ^ 0x36;
    outer_pad.data()[i] = k ^ 0x5c;
  }
  std::unique_ptr<EVP_MD_CTX, FreeMdCtx> ctx(EVP_MD_CTX_new());
  Secret<kHashLen> inner;
  unsigned int len = 0;
  // Computes H(outer_pad || H(inner_pad || a || b)). The && chain stops at the first failure, and
  // the second init reuses the context once the inner digest is out.
  const bool ok = ctx && blake2s() && EVP_DigestInit_ex(ctx.get(), blake2s(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx.get(), inner_pad.data(), kBlockLen) == 1 &&
                  EVP_DigestUpdate(ctx.get(), a.data(), a.size()) == 1 &&
                  EVP_DigestUpdate(ctx.get(), b.data(), b.size()) == 1 &&
                  EVP_DigestFinal_ex(ctx.get(), inner.data(), &len) == 1 && len == kHashLen &&
                  EVP_DigestInit_ex(ctx.get(), blake2s(), nullptr) == 1 &&
                  EVP_DigestUpdate(ctx.get(), outer_pad.data(), kBlockLen) == 1 &&
                  EVP_DigestUpdate(ctx.get(), inner.data(), kHashLen) == 1 &&
                  EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1 && len == kHashLen;
  return ok;
}

}  // namespace

std::optional<KeyPair> keypair_from_private(std::span<const std::uint8_t, kDhLen> private_key) {
  Pkey pkey(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), kDhLen));
  if (!pkey) return std::nullopt;
  // The private bytes are stored as given, while the public key comes from OpenSSL, so the two
  // halves of a pair always match.
  KeyPair pair{PrivateKey(private_key), {}};
  std::size_t len = pair.public_key.size();
  if (EVP_PKEY_get_raw_public_key(pkey.get(), pair.public_key.data(), &len) != 1 || len != kDhLen) {
    return std::nullopt;
  }
  return pair;
}

std::optional<KeyPair> generate_keypair() {
  PrivateKey private_key;
  // Any 32 bytes are an X25519 private key; the function clamps them.
  if (RAND_priv_bytes(private_key.data(), static_cast<int>(private_key.size())) != 1) {
    return std::nullopt;
  }
  return keypair_from_private(private_key.span());
}

bool dh(const PrivateKey& private_key, const PublicKey& public_key, Secret<kDhLen>& shared) {
  Pkey own(EVP_PKEY_new_raw_private_key(EVP_PKEY_X25519, nullptr, private_key.data(), kDhLen));
  Pkey peer(EVP_PKEY_new_raw_public_key(EVP_PKEY_X25519, nullptr, public_key.data(), kDhLen));
  // Both temporary key objects are freed on return; only `shared` carries the result out.
  if (!own || !peer) return false;
  std::unique_ptr<EVP_PKEY_CTX, FreePkeyCtx> ctx(EVP_PKEY_CTX_new(own.get(), nullptr));
  std::size_t len = kDhLen;
  // OpenSSL refuses a result of all zeros (a peer key of small order).
  return ctx && EVP_PKEY_derive_init(ctx.get()) == 1 && EVP_PKEY_derive_set_peer(ctx.get(), peer.get()) == 1 &&
         EVP_PKEY_derive(ctx.get(), shared.data(), &len) == 1 && len == kDhLen;
}

bool aead_encrypt(const SymmetricKey& key, std::uint64_t nonce, std::span<const std::uint8_t> ad,
                  std::span<const std::uint8_t> plaintext, Bytes& out) {
  // `plaintext` must not point into `out`, because the resize may move or cut the buffer.
  out.resize(plaintext.size() + kTagLen);
  return aead_encrypt(key, nonce, ad, plaintext, std::span<std::uint8_t>(out));
}

bool aead_encrypt(const SymmetricKey& key, std::uint64_t nonce, std::span<const std::uint8_t> ad,
                  std::span<const std::uint8_t> plaintext, std::span<std::uint8_t> out) {
  // The exact size check protects the raw writes below: 5 bytes of plaintext need an `out` of 21,
  // with the tag at offset 5.
  if (!fits_int(ad.size()) || !fits_int(plaintext.size()) || !chacha20_poly1305() ||
      out.size() != plaintext.size() + kTagLen) {
    return false;
  }
  std::unique_ptr<EVP_CIPHER_CTX, FreeCipherCtx> ctx(EVP_CIPHER_CTX_new());
  const auto iv = noise_nonce(nonce);
  int len = 0;
  int total = 0;
  if (!ctx || EVP_EncryptInit_ex2(ctx.get(), chacha20_poly1305(), key.data(), iv.data(), nullptr) != 1) {
    return false;
  }
  // A null output pointer tells OpenSSL that these bytes are associated data: authenticated but
  // not encrypted. They must go in before the plaintext.
  if (!ad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1) {
    return false;
  }
  // With an empty plaintext `total` stays 0, and the output is the tag alone.
  if (!plaintext.empty()) {
    if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1) {
      return false;
    }
    total = len;
  }
  if (EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &len) != 1) return false;
  total += len;
  if (static_cast<std::size_t>(total) != plaintext.size()) return false;
  // The tag exists only after the final call, so it is fetched last and placed right behind the
  // ciphertext.
  return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_GET_TAG, static_cast<int>(kTagLen), out.data() + total) == 1;
}

bool aead_decrypt(const SymmetricKey& key, std::uint64_t nonce, std::span<const std::uint8_t> ad,
                  std::span<const std::uint8_t> ciphertext, Bytes& out) {
  // Exactly 16 bytes is a valid input: an empty message whose tag is still checked.
  if (ciphertext.size() < kTagLen || !fits_int(ad.size()) || !fits_int(ciphertext.size()) || !chacha20_poly1305()) {
    return false;
  }
  // The tag is the last 16 bytes, so 21 bytes of input hold 5 bytes of body.
  const std::size_t body_len = ciphertext.size() - kTagLen;
  std::unique_ptr<EVP_CIPHER_CTX, FreeCipherCtx> ctx(EVP_CIPHER_CTX_new());
  const auto iv = noise_nonce(nonce);
  // The tag is given to OpenSSL as a copy: the control call takes a mutable pointer.
  std::array<std::uint8_t, kTagLen> tag;
  std::copy(ciphertext.begin() + static_cast<std::ptrdiff_t>(body_len), ciphertext.end(), tag.begin());
  out.resize(body_len);
  int len = 0;
  int total = 0;
  if (!ctx || EVP_DecryptInit_ex2(ctx.get(), chacha20_poly1305(), key.data(), iv.data(), nullptr) != 1) {
    return false;
  }
  if (!ad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, ad.data(), static_cast<int>(ad.size())) != 1) {
    return false;
  }
  if (body_len > 0) {
    if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, ciphertext.data(), static_cast<int>(body_len)) != 1) {
      return false;
    }
    total = len;
  }
  // The expected tag must be set before the final call, since that call does the comparison.
  if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_AEAD_SET_TAG, static_cast<int>(kTagLen), tag.data()) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), out.data() + total, &len) != 1) {
    // Nothing unauthenticated leaves this function.
    OPENSSL_cleanse(out.data(), out.size());
    out.clear();
    return false;
  }
  return static_cast<std::size_t>(total + len) == body_len;
}

// Hashes `a` and `b` as one joined input without building a buffer. The boundary between them
// leaves no trace: "ab" with "c" gives the same digest as "a" with "bc".
bool hash(std::span<const std::uint8_t> a, std::span<const std::uint8_t> b, HashValue& out) {
  std::unique_ptr<EVP_MD_CTX, FreeMdCtx> ctx(EVP_MD_CTX_new());
  unsigned int len = 0;
  return ctx && blake2s() && EVP_DigestInit_ex(ctx.get(), blake2s(), nullptr) == 1 &&
         EVP_DigestUpdate(ctx.get(), a.data(), a.size()) == 1 && EVP_DigestUpdate(ctx.get(), b.data(), b.size()) == 1 &&
         EVP_DigestFinal_ex(ctx.get(), out.data(), &len) == 1 && len == kHashLen;
}

bool hkdf2(std::span<const std::uint8_t, kHashLen> chaining_key, std::span<const std::uint8_t> input_key_material,
           Secret<kHashLen>& output1, Secret<kHashLen>& output2) {
  // temp_key = HMAC(ck, ikm); out1 = HMAC(temp_key, 0x01); out2 = HMAC(temp_key, out1 || 0x02)
  static constexpr std::uint8_t kOne[] = {0x01};
  static constexpr std::uint8_t kTwo[] = {0x02};
  // Holds a key from which both outputs could be recomputed, so it lives in a Secret. It is
  // complete before `output1` is written, and `output1` in turn must be ready before it feeds
  // `output2`.
  Secret<kHashLen> temp_key;
  return hmac(chaining_key, input_key_material, {}, temp_key) && hmac(temp_key.span(), kOne, {}, output1) &&
         hmac(temp_key.span(), output1.span(), kTwo, output2);
}

}  // namespace tallowin::localchat::noise
