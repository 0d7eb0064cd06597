// How long the user has left keyboard and mouse alone.
#pragma once

#include <cstdint>
#include <optional>

namespace tallowin {

class IdleTime {
 public:
  virtual ~IdleTime() = default;
  // Whole seconds since the last keyboard or mouse input of the session, or
  // nothing when the session cannot tell.
  virtual std::optional<std::uint32_t> idle_seconds() = 0;
};

}  // namespace tallowin
