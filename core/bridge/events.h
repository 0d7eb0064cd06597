// Messages the core pushes to the page: named events and channel streams.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include "core/bridge/outcome.h"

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

  // The page closed a channel it made: whatever streams to it should stop.
  void close_channel(std::string_view channel) { closed_channels_.emplace(page_generation(), std::string(channel)); }
  // Whether the current page has closed `channel`.
  bool channel_closed(std::string_view channel) const {
    return closed_channels_.contains({page_generation(), std::string(channel)});
  }

 private:
  std::set<std::pair<std::uint64_t, std::string>> closed_channels_;
};

inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

}  // namespace tallowin
