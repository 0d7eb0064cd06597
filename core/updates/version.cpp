/*
 * Turns version text into a list of numbers and a list of pre-release identifiers, and orders two
 * such values. Parsing cuts the text at its separators and gives up at the first part that does
 * not fit; comparing works on the parsed lists alone, numbers first. No state is kept between
 * calls.
 */
#include "core/updates/version.h"

#include <charconv>

namespace tallowin {
namespace {

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto at = text.find(separator);
    // Empty parts are kept, so "1..2" gives "1", "" and "2", and the parser can refuse the empty
    // one.
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

std::optional<unsigned long long> number(std::string_view text) {
  unsigned long long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The digits must fill the whole text: "1x" stops early, and a value too large for the type
  // reports an error.
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

int compare_identifiers(const std::string& a, const std::string& b) {
  const auto na = number(a), nb = number(b);
  if (na && nb) return *na < *nb ? -1 : *na > *nb;
  if (na || nb) return na ? -1 : 1;  // numeric identifiers sort first
  return a.compare(b) < 0 ? -1 : a.compare(b) > 0;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  if (text.starts_with('v')) text.remove_prefix(1);
  // Build metadata ("+…") does not take part in the order.
  text = text.substr(0, text.find('+'));
  Version version;
  // Only the first dash splits, so "1.0.0-rc-1" has the single identifier "rc-1".
  const auto dash = text.find('-');
  for (auto part : split(text.substr(0, dash), '.')) {
    auto value = number(part);
    if (!value) return std::nullopt;
    version.numbers.push_back(*value);
  }
  if (dash != std::string_view::npos) {
    for (auto part : split(text.substr(dash + 1), '.')) {
      if (part.empty()) return std::nullopt;
      version.pre_release.emplace_back(part);
    }
  }
  return version;
}

int compare_versions(const Version& a, const Version& b) {
  const std::size_t n = std::max(a.numbers.size(), b.numbers.size());
  for (std::size_t i = 0; i < n; ++i) {
    // A missing number counts as zero, which makes 1.2 equal to 1.2.0.
    const auto x = i < a.numbers.size() ? a.numbers[i] : 0;
    const auto y = i < b.numbers.size() ? b.numbers[i] : 0;
    if (x != y) return x < y ? -1 : 1;
  }
  // 1.0.0 against 1.0.0-beta gives 1 - 0 = 1, the release being newer; two releases give 0.
  if (a.pre_release.empty() || b.pre_release.empty()) return a.pre_release.empty() - b.pre_release.empty();
  for (std::size_t i = 0; i < std::min(a.pre_release.size(), b.pre_release.size()); ++i)
    if (int c = compare_identifiers(a.pre_release[i], b.pre_release[i])) return c;
  // With all shared identifiers equal the longer list is newer: beta comes before beta.2.
  return (a.pre_release.size() > b.pre_release.size()) - (a.pre_release.size() < b.pre_release.size());
}

}  // namespace tallowin
