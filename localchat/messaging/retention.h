// Retention: each chat deletes its messages a chosen number of hours after
// they were stored (24 unless chosen otherwise), keeping pinned messages
// and own direct messages not yet delivered.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace tallowin::localchat {

class Instance;

inline constexpr std::int64_t kMaxAutoDeleteHours = 8760;  // one year
inline constexpr std::string_view kExpiredEvent = "local-chat-expired";
inline constexpr std::string_view kBadAutoDelete = "Choose a time between 1 hour and 1 year, or keep messages.";
inline constexpr std::string_view kMessageGone = "That message is no longer on this computer.";

// One pass: deletes what has expired and tells the page which ids went.
// Failures are left for the next pass.
void sweep_expired(Instance& instance);

}  // namespace tallowin::localchat
