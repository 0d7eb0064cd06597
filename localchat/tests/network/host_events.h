// Waiting for an event from a headless program.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "core/tests/support/host_process.h"

namespace tallowin::localchat::testing {

// Waits for an event named `event` whose payload satisfies `wanted`. The
// lines kept while waiting for replies are looked at first; everything read
// up to the match is dropped. When none matches in time, `passed` (if
// given) holds what came instead.
inline bool await_event(tallowin::testing::HostProcess& program, std::string_view event,
                        const std::function<bool(const nlohmann::json&)>& wanted, std::chrono::milliseconds limit,
                        std::vector<nlohmann::json>* passed = nullptr) {
  auto matches = [&](const nlohmann::json& line) {
    return line.value("event", "") == event && wanted(line["payload"]);
  };
  auto& seen = program.events();
  for (auto it = seen.begin(); it != seen.end(); ++it)
    if (matches(*it)) {
      seen.erase(seen.begin(), it + 1);
      return true;
    }
  if (passed) passed->assign(seen.begin(), seen.end());
  seen.clear();
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    auto line = program.next_line(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()));
    if (line && matches(*line)) return true;
    if (line && passed) passed->push_back(*line);
  }
  return false;
}

// Waits until no program has admitted or dropped a session for two seconds;
// false when that has not happened within 30 s. Two programs that find each
// other at once dial each other; of the two connections one is closed, and
// what was in flight on it is gone. A direct message lost that way to one
// computer of a colleague is not sent again once another computer of the
// same colleague acknowledged it, so callers settle the connections before
// sending. The lines read are kept for the next waits.
inline bool await_settled(const std::vector<tallowin::testing::HostProcess*>& programs) {
  using Clock = std::chrono::steady_clock;
  constexpr auto kQuiet = std::chrono::seconds(2);
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  auto last_change = Clock::now();
  while (Clock::now() - last_change < kQuiet) {
    if (Clock::now() > deadline) return false;
    for (auto* program : programs)
      while (auto line = program->next_line(std::chrono::milliseconds(50))) {
        program->events().push_back(*line);
        if (line->value("event", "") == "local-chat-peers") last_change = Clock::now();
      }
  }
  return true;
}

}  // namespace tallowin::localchat::testing
