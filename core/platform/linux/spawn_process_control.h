// ProcessControl through posix_spawn.
#pragma once

#include "core/platform/process_control.h"

namespace tallowin {

class SpawnProcessControl final : public ProcessControl {
 public:
  Status relaunch(const std::filesystem::path& program) override;
};

}  // namespace tallowin
