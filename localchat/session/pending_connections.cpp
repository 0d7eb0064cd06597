/*
 * Counts places under one lock: enter() takes a place and the returned Ticket gives it back.
 * Tickets share the counts, so one may outlive the object that issued it.
 */
#include "localchat/session/pending_connections.h"

namespace tallowin::localchat {

PendingConnections::Ticket& PendingConnections::Ticket::operator=(Ticket&& other) noexcept {
  if (this != &other) {
    release();
    counts_ = std::move(other.counts_);
    from_ = other.from_;
  }
  return *this;
}

void PendingConnections::Ticket::release() {
  if (!counts_) return;
  {
    std::lock_guard guard(counts_->lock);
    --counts_->total;
    // The entry goes with its last place, so the map holds only addresses with open connections.
    if (auto it = counts_->by.find(from_); it != counts_->by.end() && --it->second == 0) counts_->by.erase(it);
  }
  counts_.reset();
}

PendingConnections::PendingConnections(std::size_t total, std::size_t per_address)
    : total_limit_(total), per_address_limit_(per_address) {}

std::optional<PendingConnections::Ticket> PendingConnections::enter(const asio::ip::address& from) {
  std::lock_guard guard(counts_->lock);
  // Tested before by[from], which would otherwise add a zero entry for a refused address.
  if (counts_->total >= total_limit_) return std::nullopt;
  std::size_t& here = counts_->by[from];
  if (here >= per_address_limit_) return std::nullopt;
  ++here;
  ++counts_->total;
  return Ticket(counts_, from);
}

}  // namespace tallowin::localchat
