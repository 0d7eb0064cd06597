/*
 * Checks the splitting of preload lists and the search for the filter's name in them, on text
 * alone, without reading the real preload file or environment.
 */
#include "resilience/network_filter.h"

#include <gtest/gtest.h>

namespace tallowin::resilience {
namespace {

TEST(NetworkFilter, FindsTheComponentInAnyLetterCase) {
  struct Case {
    const char* list;
    bool found;
  };
  const Case cases[] = {
      {"/opt/vpn/ASProxy64.so", true},
      {"/usr/lib/libfoo.so:/opt/vpn/asproxy64.so", true},
      {"  /lib/x.so\n/opt/AsPrOxY.so  ", true},
      {"/usr/lib/libfoo.so /usr/lib/libbar.so", false},
      {"/opt/as-proxy.so", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(has_network_filter(preload_entries(c.list)), c.found) << c.list;
}

// Runs of separators, and those at either end, must not produce empty entries.
TEST(NetworkFilter, SplitsPreloadListsLikeTheLoader) {
  EXPECT_EQ(preload_entries(" a.so:b.so\tc.so\n\nd.so: "), (std::vector<std::string>{"a.so", "b.so", "c.so", "d.so"}));
}

}  // namespace
}  // namespace tallowin::resilience
