// Waiting for an event from a headless program.
#pragma once

#include <chrono>
#include <functional>
#include <string_view>
#include <vector>

#include "support/host_process.h"

namespace tallowin::localchat::testing {

// Waits for an event named `event` whose payload satisfies `wanted`. The
// lines kept while waiting for replies are looked at first; everything read
// up to the match is dropped. When none matches in time, `passed` (if
// given) holds what came instead.
inline bool await_event(tallowin::testing::HostProcess& program, std::string_view event,
                        const std::function<bool(const nlohmann::json&)>& wanted,
                        std::chrono::milliseconds limit, std::vector<nlohmann::json>* passed = nullptr) {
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

}  // namespace tallowin::localchat::testing
