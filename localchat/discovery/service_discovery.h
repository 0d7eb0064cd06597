// The seam between local chat and the platform's service discovery: one
// registration of this instance and a browse for other instances of the
// same service type. This platform uses the program's own multicast DNS
// responder (mdns_discovery.h); another may put its system facility here.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "core/result.h"
#include "localchat/discovery/responder_rules.h"

namespace tallowin::localchat {

struct DiscoveredService {
  std::string full_name;
  std::vector<std::string> txt;               // "key=value" strings as sent
  std::vector<asio::ip::tcp::endpoint> ipv4;  // each address once, with the service's port
};

struct DiscoveryEvents {
  // A service was found or what it resolves to changed.
  std::function<void(const DiscoveredService&)> resolved;
  // A service was withdrawn or expired.
  std::function<void(const std::string& full_name)> removed;
};

class ServiceDiscovery {
 public:
  virtual ~ServiceDiscovery() = default;
  // Registers the service and starts browsing for its type. Events arrive
  // on the discovery's own strand until stop(). A failure carries the
  // responder's own text.
  virtual Status start(const mdns::ServiceRegistration& registration, DiscoveryEvents events) = 0;
  // Withdraws the registration (goodbye packets) and stops browsing. An
  // event already under way on the strand may still arrive.
  virtual void stop() = 0;
};

using DiscoveryFactory = std::function<std::unique_ptr<ServiceDiscovery>(asio::io_context&)>;

}  // namespace tallowin::localchat
