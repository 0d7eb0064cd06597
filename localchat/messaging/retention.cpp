#include "messaging/retention.h"

#include "instance.h"

namespace tallowin::localchat {

void sweep_expired(Instance& instance) {
  auto expired = instance.store().expiry_candidates(instance.user_id());
  if (!expired.ok() || expired->empty()) return;
  if (instance.store().delete_messages(*expired)) instance.emit(kExpiredEvent, *expired);
}

}  // namespace tallowin::localchat
