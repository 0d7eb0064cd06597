#include "resilience/watchdog_rules.h"

#include <gtest/gtest.h>

namespace tallowin::resilience {
namespace {

// Drives the cycle the way the loop does, on a clock the test moves.
struct FakeLoop {
  WatchdogRecord record;
  std::uint64_t now = 1000;
  WatchdogCycle cycle{now};

  FakeLoop() {
    record.window_beat_ms = now;
    record.page_beat_ms = now;
  }
  // One cycle after `pause` ms, with or without the main thread answering.
  std::optional<Restart> step(std::uint64_t pause = kCycleMs, bool main_answers = true, bool shown = true) {
    now += pause;
    cycle.wake(record, now);
    if (main_answers) main_thread_heartbeat(record, shown, now);
    return cycle.verdict(record, now);
  }
  void page_beats() { record.page_beat_ms = now; }
};

TEST(WatchdogRules, NoVerdictInsideTheGracePeriod) {
  FakeLoop loop;
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(loop.step(kCycleMs, false)) << "cycle " << i;  // 55 s
  EXPECT_TRUE(loop.step(kCycleMs, false));  // 60 s: grace over, main silent for 60 s
}

TEST(WatchdogRules, SilentMainThreadRestartsKeepingTheLastShownState) {
  for (bool shown : {true, false}) {
    FakeLoop loop;
    for (int i = 0; i < 12; ++i) {
      ASSERT_FALSE(loop.step(kCycleMs, true, shown));
      loop.page_beats();
    }
    // Silence starts now; 45 s is not yet too long, the next cycle is.
    for (int i = 0; i < 9; ++i) ASSERT_FALSE(loop.step(kCycleMs, false)) << i;
    auto restart = loop.step(kCycleMs, false);
    ASSERT_TRUE(restart);
    EXPECT_EQ(restart->reason, kWindowSilent);
    EXPECT_EQ(restart->keep_visible, shown);
  }
}

TEST(WatchdogRules, SilentPageRestartsOnlyWhileShown) {
  FakeLoop hidden;
  for (int i = 0; i < 40; ++i) ASSERT_FALSE(hidden.step(kCycleMs, true, false)) << i;

  FakeLoop shown;
  std::optional<Restart> restart;
  for (int i = 0; i < 40 && !restart; ++i) restart = shown.step(kCycleMs, true, true);
  ASSERT_TRUE(restart);
  EXPECT_EQ(restart->reason, kPageSilent);
  EXPECT_TRUE(restart->keep_visible);
  EXPECT_EQ(shown.now - 1000, kGraceMs);  // the first verdict comes as the grace period ends
}

TEST(WatchdogRules, WindowComingOnScreenRefreshesThePageBeat) {
  FakeLoop loop;
  for (int i = 0; i < 30; ++i) ASSERT_FALSE(loop.step(kCycleMs, true, false));
  // Shown again after 150 s without page beats: it gets a fresh 45 s.
  for (int i = 0; i < 10; ++i) ASSERT_FALSE(loop.step(kCycleMs, true, true)) << i;
  EXPECT_TRUE(loop.step(kCycleMs, true, true));
}

TEST(WatchdogRules, TimeJumpResetsBeatsAndGrace) {
  FakeLoop loop;
  for (int i = 0; i < 12; ++i) loop.step(kCycleMs, true, true), loop.page_beats();
  // An hour asleep: nothing answered meanwhile, yet no verdict on waking.
  EXPECT_FALSE(loop.step(3600 * 1000, false));
  EXPECT_EQ(loop.record.window_beat_ms, loop.now);
  EXPECT_EQ(loop.record.page_beat_ms, loop.now);
  // A new grace period: a silent main thread is judged only after it.
  for (int i = 0; i < 11; ++i) EXPECT_FALSE(loop.step(kCycleMs, false)) << i;
  EXPECT_TRUE(loop.step(kCycleMs, false));
  // 15 s exactly is not a jump.
  FakeLoop steady;
  for (int i = 0; i < 5; ++i) steady.step(kTimeJumpMs, false);
  EXPECT_TRUE(steady.step(kTimeJumpMs, false));
}

}  // namespace
}  // namespace tallowin::resilience
