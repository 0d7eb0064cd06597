/*
 * Feeds argument lists to parse_launch_arguments and checks the fields of the result. Flags count
 * only when a whole argument matches exactly, while the restart number is searched for across the
 * list, passing over values that do not parse. The automation flag also depends on the second
 * parameter.
 */
#include "core/lifecycle/launch_arguments.h"

#include <gtest/gtest.h>

#include <vector>

namespace tallowin {
namespace {

TEST(LaunchArguments, HandoverScanTakesTheFirstValidNumber) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::uint32_t> expected;
  };
  // An invalid value does not end the scan: "abc" is skipped and 1234 found. 4294967295 is the
  // largest 32-bit value; 4294967296 is rejected rather than wrapped to 0, so the scan goes on to
  // 7. One plus sign and leading zeros are accepted, a trailing space is not.
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--restart-after=1234"}, 1234},
      {{"--restart-after=+42"}, 42},
      {{"--restart-after=abc", "--restart-after=1234"}, 1234},
      {{"--restart-after="}, std::nullopt},
      {{"--restart-after=+"}, std::nullopt},
      {{"--restart-after=-5"}, std::nullopt},
      {{"--restart-after=12 "}, std::nullopt},
      {{"--restart-after=4294967295"}, 4294967295u},
      {{"--restart-after=4294967296", "--restart-after=7"}, 7},
      {{"--restart-after=99999999999999999999"}, std::nullopt},
      {{"--restart-after=000017"}, 17},
      {{"--restart-after=5", "--restart-after=6"}, 5},
      {{"-restart-after=5"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // front() on an empty list is undefined, so the empty case gets a label of its own.
    EXPECT_EQ(parse_launch_arguments(c.args).restart_after, c.expected) << (c.args.empty() ? "(none)" : c.args.front());
  }
}

TEST(LaunchArguments, FlagsOnlyAsWholeArguments) {
  std::vector<std::string> exact = {"--autostart", "--restart-hidden"};
  auto parsed = parse_launch_arguments(exact);
  EXPECT_TRUE(parsed.autostart);
  EXPECT_TRUE(parsed.restart_hidden);

  std::vector<std::string> near = {"--autostart=1", "--AUTOSTART", " --restart-hidden", "autostart"};
  parsed = parse_launch_arguments(near);
  EXPECT_FALSE(parsed.autostart);
  EXPECT_FALSE(parsed.restart_hidden);
}

TEST(LaunchArguments, AutomationOnlyWhereTheBuildTakesIt) {
  const std::vector<std::string> args = {"--automation"};
  // Leaving the second parameter out has the same effect as passing ignored.
  EXPECT_FALSE(parse_launch_arguments(args).automation);
  EXPECT_FALSE(parse_launch_arguments(args, AutomationFlag::ignored).automation);
  EXPECT_TRUE(parse_launch_arguments(args, AutomationFlag::taken).automation);
  const std::vector<std::string> near = {"--automation=1", "--AUTOMATION"};
  EXPECT_FALSE(parse_launch_arguments(near, AutomationFlag::taken).automation);
}

}  // namespace
}  // namespace tallowin
