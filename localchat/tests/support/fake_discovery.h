// Service discovery that stays off the network, for tests of what lies
// above it: keeps the registration and lets the test deliver what a
// browser would have found.
#pragma once

#include <memory>
#include <mutex>
#include <optional>

#include "localchat/discovery/service_discovery.h"

namespace tallowin::localchat::testing {

struct FakeNetwork {
  std::mutex lock;
  std::optional<mdns::ServiceRegistration> registered;  // while started; guarded by lock
  DiscoveryEvents events;                               // guarded by lock

  void resolve(const DiscoveredService& service) {
    DiscoveryEvents copy;
    {
      std::lock_guard guard(lock);
      copy = events;
    }
    if (copy.resolved) copy.resolved(service);
  }
};

class FakeDiscovery final : public ServiceDiscovery {
 public:
  explicit FakeDiscovery(std::shared_ptr<FakeNetwork> network) : network_(std::move(network)) {}
  Status start(const mdns::ServiceRegistration& registration, DiscoveryEvents events) override {
    std::lock_guard guard(network_->lock);
    network_->registered = registration;
    network_->events = std::move(events);
    return {};
  }
  void stop() override {
    std::lock_guard guard(network_->lock);
    network_->registered.reset();
    network_->events = {};
  }

 private:
  std::shared_ptr<FakeNetwork> network_;
};

inline DiscoveryFactory fake_discovery(std::shared_ptr<FakeNetwork> network = std::make_shared<FakeNetwork>()) {
  return [network](asio::io_context&) { return std::make_unique<FakeDiscovery>(network); };
}

}  // namespace tallowin::localchat::testing
