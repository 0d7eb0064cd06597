// Messages the core pushes to the page: named events and channel streams.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "bridge/outcome.h"

namespace tallowin {

// Delivers events and channel messages to the page. Called on the main thread
// only; other threads post to the main thread first (see MainThread).
class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void emit(std::string_view event, const Json& payload) = 0;
  // `channel` is the page's handle text, beginning with "__CHANNEL__:".
  virtual void send(std::string_view channel, const Bytes& message) = 0;
  // Counts the pages loaded so far; channels belong to the page that made them.
  virtual std::uint64_t page_generation() const { return 0; }
};

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

}  // namespace tallowin
