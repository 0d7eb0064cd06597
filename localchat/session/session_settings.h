// Constants of the secure session and the periods a test may shorten.
#pragma once

#include <chrono>
#include <string_view>

#include "localchat/noise/noise_constants.h"

namespace tallowin::localchat {

// Given to Noise as the prologue on both sides, so that only instances of
// this program complete a handshake with each other.
inline constexpr std::string_view kHandshakePrologue = "Tallowin local chat";
static_assert(kHandshakePrologue.size() == 19);

inline constexpr int kListenBacklog = 128;

struct SessionTimings {
  std::chrono::milliseconds connect{5000};         // per address when dialing
  std::chrono::milliseconds handshake{10000};      // from the start of the session
  std::chrono::milliseconds hello{10000};          // after the handshake
  std::chrono::milliseconds keep_alive{20000};     // ping period; the first tick comes at once
  std::chrono::milliseconds silence{60000};        // a tick past this since the last frame ends it
  std::chrono::milliseconds redial{15000};         // every discovered peer is offered to dial again
  std::chrono::milliseconds expiry_sweep{300000};  // retention passes; the first comes at once
};

}  // namespace tallowin::localchat
