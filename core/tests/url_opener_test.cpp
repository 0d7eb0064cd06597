/*
 * Runs is_openable_link over a table of addresses, each paired with the answer it must give. Web
 * addresses need a host and mail links need an address, while other schemes, relative paths,
 * spaces and line breaks are refused.
 */
#include "core/platform/url_opener.h"

#include <gtest/gtest.h>

namespace tallowin {
namespace {

TEST(OpenableLinks, OnlyWebAndMailLinks) {
  struct Case {
    const char* url;
    bool openable;
  };
  const Case cases[] = {
      {"https://example.org/a?b=c", true},
      {"HTTP://example.org", true},
      {"mailto:lead@example.org", true},
      {"javascript:alert(1)", false},
      {"file:///etc/passwd", false},
      {"data:text/html,hi", false},
      {"tallowin://app/index.html", false},
      {"https:///path-only", false},
      {"https:example.org", false},
      {"https://exa mple.org", false},
      {"https://example.org/\n", false},
      {"mailto:", false},
      {"/relative/path", false},
      {"", false},
  };
  // A mismatch does not stop the loop, and the streamed address tells which row failed.
  for (const Case& c : cases) EXPECT_EQ(is_openable_link(c.url), c.openable) << c.url;
}

}  // namespace
}  // namespace tallowin
