/*
 * Reads minisign key and signature files and verifies data against them with libsodium. Base64 is
 * undone twice: file_lines decodes the whole file and splits it into lines, then the record lines
 * are decoded into byte layouts of fixed size. verify_minisign takes a key from parse_minisign_key
 * and succeeds only after the format, the key id, the data's signature and the global signature
 * have passed, in that order.
 */
#include "core/updates/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "core/base64.h"

namespace tallowin {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment: ";
constexpr std::string_view kTrusted = "trusted comment: ";
// The sizes are 2 + 8 + 32 = 42 and 2 + 8 + 64 = 74. The offsets 2 (key id) and 10 (key or
// signature) used below rest on this layout.
constexpr std::size_t kKeyRecord = 2 + 8 + crypto_sign_PUBLICKEYBYTES;
constexpr std::size_t kSignatureRecord = 2 + 8 + crypto_sign_BYTES;
static_assert(kKeyRecord == 42 && kSignatureRecord == 74);

constexpr std::string_view kBadKey = "The built-in update key is not a minisign public key.";
constexpr std::string_view kBadSignature = "The update's signature could not be read, so it was not installed.";
constexpr std::string_view kOtherKey = "The update is not signed with Tallowin's key, so it was not installed.";
constexpr std::string_view kMismatch = "The update does not match its signature, so it was not installed.";

// The file's lines without their line ends ("\n" or "\r\n").
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  // A final line end adds no empty line: "a\r\nb\n" gives "a" and "b".
  while (!text.empty()) {
    auto end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    // The last line may lack a line end. Without this break, npos + 1 would wrap to 0, nothing
    // would be removed and the loop would not end.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

std::optional<std::vector<std::string>> file_lines(std::string_view base64_file) {
  auto bytes = decode_base64_strict(base64_file);
  if (!bytes) return std::nullopt;
  return lines_of(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
}

}  // namespace

Result<MinisignKey> parse_minisign_key(std::string_view base64_file) {
  const auto lines = file_lines(base64_file);
  if (!lines || lines->size() < 2 || !(*lines)[0].starts_with(kUntrusted)) return Failure{std::string(kBadKey)};
  const auto record = decode_base64_strict((*lines)[1]);
  // The exact size is tested before the bytes are read, which keeps the indexing and the copies
  // below in range.
  if (!record || record->size() != kKeyRecord || (*record)[0] != 'E' || (*record)[1] != 'd')
    return Failure{std::string(kBadKey)};
  MinisignKey key{};
  std::copy_n(record->begin() + 2, 8, key.key_id.begin());
  std::copy_n(record->begin() + 10, key.public_key.size(), key.public_key.begin());
  return key;
}

Status verify_minisign(const MinisignKey& key, std::string_view base64_signature_file,
                       std::span<const std::uint8_t> data) {
  // libsodium must be initialised before use. Repeated calls are harmless, and only a negative
  // result is a failure.
  if (sodium_init() < 0) return Failure{std::string(kMismatch)};
  const auto lines = file_lines(base64_signature_file);
  if (!lines || lines->size() < 4 || !(*lines)[0].starts_with(kUntrusted) || !(*lines)[2].starts_with(kTrusted))
    return Failure{std::string(kBadSignature)};
  const auto record = decode_base64_strict((*lines)[1]);
  const auto global = decode_base64_strict((*lines)[3]);
  if (!record || record->size() != kSignatureRecord || !global || global->size() != crypto_sign_BYTES)
    return Failure{std::string(kBadSignature)};

  // The second letter's case decides what the signature covers: 'D' the hash, 'd' the data itself.
  const bool prehashed = (*record)[0] == 'E' && (*record)[1] == 'D';
  const bool legacy = (*record)[0] == 'E' && (*record)[1] == 'd';
  if (!prehashed && !legacy) return Failure{std::string(kBadSignature)};
  // The id only tells which key the signature claims, which allows a clearer message. Proof comes
  // from the signature checks below.
  if (!std::equal(key.key_id.begin(), key.key_id.end(), record->begin() + 2)) return Failure{std::string(kOtherKey)};
  const std::uint8_t* signature = record->data() + 10;

  std::vector<std::uint8_t> message;
  if (prehashed) {
    // The hash must be the full 64 bytes, since BLAKE2b gives a different result for another
    // output length.
    message.resize(crypto_generichash_BYTES_MAX);
    static_assert(crypto_generichash_BYTES_MAX == 64);
    crypto_generichash(message.data(), message.size(), data.data(), data.size(), nullptr, 0);
  } else {
    message.assign(data.begin(), data.end());
  }
  if (crypto_sign_verify_detached(signature, message.data(), message.size(), key.public_key.data()) != 0)
    return Failure{std::string(kMismatch)};

  // The signed text leaves out the prefix and the line end; including either would make the global
  // signature fail.
  const std::string_view comment = std::string_view((*lines)[2]).substr(kTrusted.size());
  std::vector<std::uint8_t> signed_comment(signature, signature + crypto_sign_BYTES);
  signed_comment.insert(signed_comment.end(), comment.begin(), comment.end());
  // With a 20-byte comment this covers 64 + 20 = 84 bytes, which ties the comment to this one
  // signature.
  if (crypto_sign_verify_detached(global->data(), signed_comment.data(), signed_comment.size(),
                                  key.public_key.data()) != 0)
    return Failure{std::string(kMismatch)};
  return {};
}

}  // namespace tallowin
