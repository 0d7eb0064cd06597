// The discovery task of a running instance: registers it, keeps the
// services found on the network (full name -> key and IPv4 addresses) and
// offers them to dial on every resolution and on a fixed period, the first
// tick at once. The period is the only reconnection mechanism: a peer whose
// session ended is dialed again within one period while it is still known.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "localchat/discovery/service_discovery.h"

namespace tallowin::localchat {

struct DialOffer {
  std::string key;
  std::vector<asio::ip::tcp::endpoint> addresses;
};

// What a resolved service offers: its TXT "key" (the first such property,
// name compared ignoring case, which must carry a value) and its IPv4
// addresses; nothing without a key.
std::optional<DialOffer> dial_offer(const DiscoveredService& service);

// This instance's registration: "tallowin-<first 16 key characters>" with
// TXT uid, key and v=1.
mdns::ServiceRegistration instance_registration(const std::string& user_id, const std::string& key_text,
                                                std::uint16_t port);

class PeerDiscovery {
 public:
  using Dial = std::function<void(const std::string& key, std::vector<asio::ip::tcp::endpoint> addresses)>;

  // `dial` is called from discovery threads and must not block.
  PeerDiscovery(asio::io_context& io, std::unique_ptr<ServiceDiscovery> discovery, std::chrono::milliseconds period,
                Dial dial);
  ~PeerDiscovery();
  PeerDiscovery(const PeerDiscovery&) = delete;
  PeerDiscovery& operator=(const PeerDiscovery&) = delete;

  Status start(const mdns::ServiceRegistration& registration);
  void stop();

 private:
  struct Shared;
  asio::io_context& io_;
  std::unique_ptr<ServiceDiscovery> discovery_;
  std::chrono::milliseconds period_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tallowin::localchat
