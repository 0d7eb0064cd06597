/*
 * Turns discovery events into dial calls. A resolved service is reduced to its key and addresses,
 * stored under its full name and offered at once; a coroutine offers the stored ones again each
 * period, and a removal erases the entry. Handlers and coroutine share one locked map and a stop
 * flag, which silences further offers once set.
 */
#include "localchat/discovery/peer_discovery.h"

#include <atomic>
#include <map>
#include <mutex>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

namespace tallowin::localchat {

std::optional<DialOffer> dial_offer(const DiscoveredService& service) {
  for (const std::string& property : service.txt) {
    const auto equals = property.find('=');
    // Without "=", equals is npos and substr takes the whole string, so a bare "key" matches too
    // and ends the search below.
    if (!dns::same_name(std::string_view(property).substr(0, equals), "key")) continue;
    // Only the first occurrence of a property counts; one without "=" has
    // no value.
    if (equals == std::string::npos) return std::nullopt;
    return DialOffer{property.substr(equals + 1), service.ipv4};
  }
  return std::nullopt;
}

mdns::ServiceRegistration instance_registration(const std::string& user_id, const std::string& key_text,
                                                std::uint16_t port) {
  return {"tallowin-" + key_text.substr(0, 16), port, {"uid=" + user_id, "key=" + key_text, "v=1"}};
}

// Held by shared_ptr in the event handlers and the tick coroutine, which may still run after
// PeerDiscovery is destroyed.
struct PeerDiscovery::Shared {
  Dial dial;
  std::atomic<bool> stopped{false};
  mutable std::mutex lock;
  std::map<std::string, DialOffer> services;  // guarded by lock

  void offer(const DialOffer& offer) {
    if (!stopped && !offer.addresses.empty()) dial(offer.key, offer.addresses);
  }
};

PeerDiscovery::PeerDiscovery(asio::io_context& io, std::unique_ptr<ServiceDiscovery> discovery,
                             std::chrono::milliseconds period, Dial dial)
    : io_(io), discovery_(std::move(discovery)), period_(period), shared_(std::make_shared<Shared>()) {
  shared_->dial = std::move(dial);
}

PeerDiscovery::~PeerDiscovery() { stop(); }

Status PeerDiscovery::start(const mdns::ServiceRegistration& registration) {
  DiscoveryEvents events;
  events.resolved = [shared = shared_](const DiscoveredService& service) {
    auto offer = dial_offer(service);
    if (!offer) return;
    {
      std::lock_guard guard(shared->lock);
      shared->services[service.full_name] = *offer;
    }
    // Outside the lock, so dial never runs while the map is held.
    shared->offer(*offer);
  };
  events.removed = [shared = shared_](const std::string& full_name) {
    std::lock_guard guard(shared->lock);
    shared->services.erase(full_name);
  };
  if (auto started = discovery_->start(registration, std::move(events)); !started) return started;

  auto tick = [](std::shared_ptr<Shared> shared, std::chrono::milliseconds period) -> asio::awaitable<void> {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!shared->stopped) {
      // Copied under the lock and offered after it, so events can change the map while dial runs.
      std::vector<DialOffer> offers;
      {
        std::lock_guard guard(shared->lock);
        for (const auto& [name, offer] : shared->services) offers.push_back(offer);
      }
      for (const DialOffer& offer : offers) shared->offer(offer);
      timer.expires_after(period);
      asio::error_code ignored;
      // Nothing cancels this timer, so after stop() the coroutine ends when the current period
      // runs out.
      co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
    }
  };
  asio::co_spawn(asio::make_strand(io_), tick(shared_, period_), asio::detached);
  return {};
}

void PeerDiscovery::stop() {
  // The flag is set before discovery stops, so an event still arriving does not dial. Later calls
  // return here.
  if (shared_->stopped.exchange(true)) return;
  discovery_->stop();
}

}  // namespace tallowin::localchat
