/*
 * Wraps libsodium's Base64 functions, sizing their buffers and turning a failed decode into
 * nullopt.
 */
#include "core/base64.h"

#include <sodium.h>

#include <algorithm>

namespace tallowin {

std::string encode_base64(std::span<const std::uint8_t> bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);  // the terminating zero
  return text;
}

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  // libsodium (1.0.18) reads bytes beyond ASCII as letters of the alphabet.
  if (std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; }))
    return std::nullopt;
  // Three bytes for each four characters, plus three to spare for a remainder: 8 characters get 9
  // bytes and need at most 6.
  std::vector<std::uint8_t> bytes(text.size() / 4 * 3 + 3);
  std::size_t length = 0;
  const char* end = nullptr;
  // Given an end pointer, libsodium can stop at a foreign character and still succeed, so the end
  // must be compared too.
  if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, &end,
                        sodium_base64_VARIANT_ORIGINAL) != 0 ||
      end != text.data() + text.size())
    return std::nullopt;
  bytes.resize(length);
  return bytes;
}

}  // namespace tallowin
