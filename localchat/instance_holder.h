// Where the running local chat instance lives: one per program, shared by
// the local chat commands and the runtime that starts and stops it.
#pragma once

#include <memory>
#include <mutex>

namespace tallowin::localchat {

class Instance;

struct InstanceHolder {
  std::mutex lock;
  std::shared_ptr<Instance> running;  // guarded by lock; null when local chat is not running
};

}  // namespace tallowin::localchat
