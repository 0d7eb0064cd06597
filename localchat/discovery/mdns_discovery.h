// The program's own multicast DNS responder and browser (RFC 6762/6763,
// IPv4): probes and announces one service registration, answers queries
// for it, says goodbye on stop, and browses its service type with a cache
// of what other responders send. It shares UDP port 5353 with a system
// responder on the same computer.
//
// Threads: everything runs on one strand of the given io_context; start()
// and stop() may be called from any thread.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <asio/io_context.hpp>

#include "localchat/discovery/service_discovery.h"

namespace tallowin::localchat {

struct MdnsSettings {
  // The interfaces to announce and browse on, by name. Empty picks every
  // interface that is up, can multicast, is not the loopback and has an
  // IPv4 address, looking again for new ones every 15 seconds.
  std::vector<std::string> interfaces;
};

// The setting TALLOWIN_LOCAL_CHAT_INTERFACES: interface names separated by
// commas ("lo", "veth0,eth1"); unset or empty picks them as above.
MdnsSettings mdns_settings_from_environment();

std::unique_ptr<ServiceDiscovery> make_mdns_discovery(asio::io_context& io, MdnsSettings settings);

}  // namespace tallowin::localchat
