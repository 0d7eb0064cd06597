/*
 * Links the store's deletion to the page event, staying silent when nothing expired or the store
 * failed.
 */
#include "localchat/messaging/retention.h"

#include "localchat/instance.h"

namespace tallowin::localchat {

void sweep_expired(Instance& instance) {
  auto expired = instance.store().delete_expired(instance.user_id());
  if (expired.ok() && !expired->empty()) instance.emit(kExpiredEvent, *expired);
}

}  // namespace tallowin::localchat
