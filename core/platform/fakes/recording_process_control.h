// Process control for tests: remembers each relaunch instead of starting it.
#pragma once

#include <vector>

#include "core/platform/process_control.h"

namespace tallowin {

class RecordingProcessControl final : public ProcessControl {
 public:
  Status relaunch(const std::filesystem::path& program) override {
    relaunched.push_back(program);
    return {};
  }
  std::vector<std::filesystem::path> relaunched;
};

}  // namespace tallowin
