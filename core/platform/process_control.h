// Starting the program again, for an installed update.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace tallowin {

class ProcessControl {
 public:
  virtual ~ProcessControl() = default;
  // Starts `program` in a session of its own with "--restart-after=<this
  // process>", so that it waits for this process to end before it takes
  // over. The caller then ends this process. Returns the system's error text.
  virtual Status relaunch(const std::filesystem::path& program) = 0;
};

}  // namespace tallowin
