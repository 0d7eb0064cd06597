// Local chat transport throughput beside raw OpenSSL, in the same run.
//
//   TransportRoundTrip   our Noise transport: encrypt, add the length prefix,
//                        decrypt, for the largest frame this protocol sends
//                        (a 32 KiB file chunk as JSON, about 43.7 KB)
//   RawChaChaPoly        OpenSSL ChaCha20-Poly1305 on the same buffer, one
//                        reused context per direction, nothing else
//   Handshake            complete XX handshakes (both sides) per second
//
// Goal: TransportRoundTrip at least 0.9x RawChaChaPoly's bytes per second.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <array>
#include <string>

#include "localchat/frames/frame.h"
#include "localchat/noise/handshake.h"
#include "localchat/noise/message_framing.h"

namespace {

using namespace tallowin;
using namespace tallowin::localchat;

constexpr std::size_t kChunkBytes = 32768;

std::string largest_frame() {
  std::array<unsigned char, kChunkBytes> chunk;
  // A fixed pattern rather than random bytes, so both throughput benchmarks work on the same frame
  // in every run. As 131 is odd, the pattern goes through all 256 byte values before it repeats.
  for (std::size_t i = 0; i < chunk.size(); ++i) chunk[i] = static_cast<unsigned char>(i * 131);
  // Base64 turns each started group of 3 bytes into 4 characters: 32770 / 3 is 10923 groups, so
  // 43692 characters. The extra byte is for the terminating zero that EVP_EncodeBlock writes but
  // leaves out of its returned length; the resize below removes it.
  std::string base64(4 * ((kChunkBytes + 2) / 3) + 1, '\0');
  const int length =
      EVP_EncodeBlock(reinterpret_cast<unsigned char*>(base64.data()), chunk.data(), static_cast<int>(chunk.size()));
  base64.resize(static_cast<std::size_t>(length));
  return encode_frame(FileChunkFrame{"0f8fad5b-d9cb-469f-a165-70867728950e", 5 * kChunkBytes, base64});
}

// Gives the same bytes 0, 1, 2 and so on at each call, so separately built cipher states match
// without a handshake.
noise::SymmetricKey fixed_key() {
  noise::SymmetricKey key;
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(i);
  return key;
}

void TransportRoundTrip(benchmark::State& state) {
  const std::string frame = largest_frame();
  const std::span<const std::uint8_t> plain(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size());
  // Both directions use the same key, so the order of the two cipher states does not matter here.
  // The transports live across iterations: each message is opened once and in order, which keeps
  // the nonce counters of the two sides in step.
  noise::Transport sender{noise::CipherState(fixed_key()), noise::CipherState(fixed_key())};
  noise::Transport receiver{noise::CipherState(fixed_key()), noise::CipherState(fixed_key())};
  for (auto _ : state) {
    auto sealed = sender.encrypt(plain);
    auto framed = noise::frame_message(sealed.value());
    // The length prefix is framing added after encryption, so it has to be skipped before
    // decrypting.
    auto opened = receiver.decrypt(std::span(framed.value()).subspan(noise::kLengthPrefixLen));
    if (!opened) state.SkipWithError("decryption failed");
    benchmark::DoNotOptimize(opened.value().data());
  }
  // Counts the plain frame once per round trip, without tag or prefix, the same measure as in
  // RawChaChaPoly, so that the two rates can be compared.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
  state.counters["frame_bytes"] = static_cast<double>(frame.size());
}

void RawChaChaPoly(benchmark::State& state) {
  const std::string frame = largest_frame();
  const auto* plain = reinterpret_cast<const unsigned char*>(frame.data());
  const int size = static_cast<int>(frame.size());
  const noise::SymmetricKey key = fixed_key();
  // The ciphertext is as long as the plaintext, so the tag sits right behind it at out + size.
  std::string sealed(frame.size() + noise::kTagLen, '\0');
  std::string opened(frame.size(), '\0');
  auto* out = reinterpret_cast<unsigned char*>(sealed.data());
  auto* back = reinterpret_cast<unsigned char*>(opened.data());
  // One context per direction is made outside the loop, so allocation is not part of the measured
  // time.
  EVP_CIPHER_CTX* enc = EVP_CIPHER_CTX_new();
  EVP_CIPHER_CTX* dec = EVP_CIPHER_CTX_new();
  std::array<unsigned char, noise::kNonceLen> nonce{};
  std::uint64_t counter = 0;
  for (auto _ : state) {
    // The nonce is four zero bytes and then the counter, lowest byte first, as Noise lays it out
    // for this cipher: counter 258 sets nonce[4] to 2 and nonce[5] to 1.
    for (std::size_t i = 0; i < 8; ++i) nonce[4 + i] = static_cast<unsigned char>(counter >> (8 * i));
    ++counter;
    int len = 0;
    EVP_EncryptInit_ex(enc, EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data());
    EVP_EncryptUpdate(enc, out, &len, plain, size);
    EVP_EncryptFinal_ex(enc, out + len, &len);
    EVP_CIPHER_CTX_ctrl(enc, EVP_CTRL_AEAD_GET_TAG, noise::kTagLen, out + size);
    EVP_DecryptInit_ex(dec, EVP_chacha20_poly1305(), nullptr, key.data(), nonce.data());
    EVP_DecryptUpdate(dec, back, &len, out, size);
    // The expected tag must be set before the final call, since that is where it is checked.
    EVP_CIPHER_CTX_ctrl(dec, EVP_CTRL_AEAD_SET_TAG, noise::kTagLen, out + size);
    if (EVP_DecryptFinal_ex(dec, back + len, &len) != 1) state.SkipWithError("decryption failed");
    benchmark::DoNotOptimize(back);
  }
  EVP_CIPHER_CTX_free(enc);
  EVP_CIPHER_CTX_free(dec);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frame.size()));
}

void Handshake(benchmark::State& state) {
  // Long-term keys are generated once outside the loop; creating the two handshake states is part
  // of each measured iteration.
  const auto alice = *noise::generate_keypair();
  const auto bob = *noise::generate_keypair();
  const Bytes prologue = {'b', 'e', 'n', 'c', 'h'};
  for (auto _ : state) {
    auto i = noise::Handshake::create({noise::Role::kInitiator, alice, prologue, std::nullopt}).value();
    auto r = noise::Handshake::create({noise::Role::kResponder, bob, prologue, std::nullopt}).value();
    // The three messages go initiator, responder, initiator. The && chain runs from left to right
    // and stops at the first failure, so each side has read the previous message before it writes,
    // and finish comes only after the third.
    bool ok = r.read_message(i.write_message({}).value()).ok() && i.read_message(r.write_message({}).value()).ok() &&
              r.read_message(i.write_message({}).value()).ok() && i.finish().ok() && r.finish().ok();
    if (!ok) state.SkipWithError("handshake failed");
  }
  state.counters["handshakes_per_s"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

BENCHMARK(TransportRoundTrip);
BENCHMARK(RawChaChaPoly);
BENCHMARK(Handshake);

}  // namespace

BENCHMARK_MAIN();
