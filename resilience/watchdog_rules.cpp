/*
 * Turns heartbeat times into restart verdicts: wake has to come before verdict in a cycle, since
 * it forgives a time jump that verdict would otherwise count as silence.
 */
#include "resilience/watchdog_rules.h"

namespace tallowin::resilience {
namespace {

// A beat later than now counts as no silence, where plain unsigned subtraction would wrap to a
// huge one.
std::uint64_t since(std::uint64_t now_ms, std::uint64_t beat_ms) { return now_ms > beat_ms ? now_ms - beat_ms : 0; }

}  // namespace

void WatchdogCycle::wake(WatchdogRecord& record, std::uint64_t now_ms) {
  if (since(now_ms, last_cycle_ms_) > kTimeJumpMs) {
    record.window_beat_ms = now_ms;
    record.page_beat_ms = now_ms;
    grace_end_ms_ = now_ms + kGraceMs;
  }
  last_cycle_ms_ = now_ms;
}

std::optional<Restart> WatchdogCycle::verdict(const WatchdogRecord& record, std::uint64_t now_ms) const {
  if (now_ms < grace_end_ms_) return std::nullopt;
  const bool shown = record.window_shown;
  if (since(now_ms, record.window_beat_ms) > kSilenceLimitMs) return Restart{kWindowSilent, shown};
  if (shown && since(now_ms, record.page_beat_ms) > kSilenceLimitMs) return Restart{kPageSilent, true};
  return std::nullopt;
}

void main_thread_heartbeat(WatchdogRecord& record, bool window_shown, std::uint64_t now_ms) {
  // Must come before the next line overwrites the old state it compares with.
  if (window_shown && !record.window_shown) record.page_beat_ms = now_ms;
  record.window_shown = window_shown;
  record.window_beat_ms = now_ms;
}

}  // namespace tallowin::resilience
