// Release versions: dot-separated numbers with an optional pre-release part
// ("0.7.0", "v1.2.3", "1.0.0-beta.2"), ordered the usual way: numbers from
// the left, and a pre-release before the release it leads to.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tallowin {

struct Version {
  std::vector<unsigned long long> numbers;  // at least one
  std::vector<std::string> pre_release;     // empty for a release
};

// Nothing when `text` is not a version.
std::optional<Version> parse_version(std::string_view text);

// Negative, zero or positive as `a` is older than, the same as or newer than `b`.
int compare_versions(const Version& a, const Version& b);

}  // namespace tallowin
