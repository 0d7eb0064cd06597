#include "core/base64.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace tallowin {
namespace {

TEST(Base64, DecodesOnlyPaddedStandardText) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;
  };
  const Case cases[] = {
      {"", ""},
      {"QQ==", "A"},
      {"QUJD", "ABC"},
      {"+/+/", "\xfb\xff\xbf"},
      {"QQ", std::nullopt},      // padding left out
      {"QR==", std::nullopt},    // bits left over
      {"QUJ D", std::nullopt},   // a space
      {"QUJ-", std::nullopt},    // the URL alphabet
      {"QUJD\n", std::nullopt},  // a line end
      // Bytes beyond ASCII are never letters of the alphabet.
      {"AAA\xff", std::nullopt},
      {"\xc3\xa9\xc3\xa9", std::nullopt},
      {"QUJ\xc1", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto decoded = decode_base64_strict(c.text);
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value()) << c.text;
    if (decoded) {
      EXPECT_EQ(std::string(decoded->begin(), decoded->end()), *c.bytes) << c.text;
    }
  }
}

TEST(Base64, RoundTripsEveryByte) {
  std::vector<std::uint8_t> bytes(256);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i);
  EXPECT_EQ(decode_base64_strict(encode_base64(bytes)), bytes);
}

}  // namespace
}  // namespace tallowin
