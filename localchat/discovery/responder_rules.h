// What this program publishes about itself and how it answers queries:
// the records of one service registration and the answer to a query, as
// pure functions of the registration, the interface's addresses and the
// query (RFC 6762 §6 and RFC 6763).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "localchat/discovery/dns_message.h"

namespace tallowin::localchat::mdns {

inline constexpr std::string_view kServiceType = "_tallowin._tcp.local";
inline constexpr std::string_view kServiceEnumeration = "_services._dns-sd._udp.local";
inline constexpr std::uint32_t kHostRecordTtl = 120;    // SRV and A
inline constexpr std::uint32_t kOtherRecordTtl = 4500;  // PTR and TXT

struct ServiceRegistration {
  std::string instance;  // one DNS label
  std::uint16_t port = 0;
  std::vector<std::string> txt;  // "key=value" strings
};

std::string service_name(std::string_view instance);  // "<instance>._tallowin._tcp.local"
std::string host_name(std::string_view instance);     // "<instance>.local"

// Every record of the registration, as announced on an interface with the
// given IPv4 addresses (host byte order); `goodbye` gives them with TTL 0.
std::vector<dns::Record> registration_records(const ServiceRegistration& registration,
                                              const std::vector<std::uint32_t>& addresses, bool goodbye = false);

// The probe for the registration's names (a query for them with the
// records we intend to own in its authority section).
dns::Message probe_message(const ServiceRegistration& registration, const std::vector<std::uint32_t>& addresses);

// An unsolicited response announcing (or withdrawing) the registration.
dns::Message announcement(const ServiceRegistration& registration, const std::vector<std::uint32_t>& addresses,
                          bool goodbye = false);

// The response to a query, or nothing when no question concerns us or the
// asker already knows every answer. `legacy_unicast` (a query from a port
// other than 5353) keeps the id and questions and caps TTLs at 10 s.
std::optional<dns::Message> answer_query(const dns::Message& query, const ServiceRegistration& registration,
                                         const std::vector<std::uint32_t>& addresses, bool legacy_unicast);

// True when a response claims one of the registration's names with data of
// its own: another host holds the name.
bool conflicts_with(const dns::Message& response, const ServiceRegistration& registration,
                    const std::vector<std::uint32_t>& addresses);

}  // namespace tallowin::localchat::mdns
