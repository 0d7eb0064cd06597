// The browser's memory of the network: the records other responders sent
// about one service type, kept for their lifetimes (RFC 6762 §10), and the
// services they describe. Pure: time comes in as an argument.
//
// A service is resolved once its PTR, SRV and TXT records are known; its
// addresses are the A records of its SRV target (AAAA records are kept but
// not reported). changes() reports a service whenever what it resolves to
// changes, and its removal once its PTR record is gone.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "localchat/discovery/dns_message.h"

namespace tallowin::localchat::mdns {

using Clock = std::chrono::steady_clock;

struct ResolvedService {
  std::string full_name;  // "<instance>._tallowin._tcp.local" as first seen
  std::string host;
  std::uint16_t port = 0;
  std::vector<std::string> txt;
  std::vector<std::array<std::uint8_t, 4>> ipv4;  // sorted, each once

  bool operator==(const ResolvedService&) const = default;
};

struct BrowseChanges {
  std::vector<ResolvedService> resolved;
  std::vector<std::string> removed;  // full names
};

class BrowseCache {
 public:
  explicit BrowseCache(std::string service_type) : service_type_(std::move(service_type)) {}

  // Takes the answers and additional records of a response.
  void add_response(const dns::Message& response, Clock::time_point now);
  // Drops what has expired and reports what changed since the last call.
  BrowseChanges changes(Clock::time_point now);

  // Questions due now: for what services still lack (SRV, TXT, the host's
  // address) and, once, for each record past 80% of its lifetime so that a
  // live peer refreshes it before it expires.
  std::vector<dns::Question> questions_due(Clock::time_point now);
  // The PTR records to list as known answers in a browse query: those with
  // more than half their lifetime left.
  std::vector<dns::Record> known_answers(Clock::time_point now) const;

 private:
  struct Entry {
    dns::Record record;
    Clock::time_point received;
    Clock::time_point expires;
    bool refresh_asked = false;
  };
  using Key = std::pair<std::string, std::uint16_t>;  // lower-case name, type

  void add(const dns::Record& record, Clock::time_point now);
  const std::vector<Entry>* find(std::string_view name, std::uint16_t type) const;
  std::vector<std::string> instances() const;
  std::optional<ResolvedService> resolve(const std::string& full_name) const;
  bool wanted(const dns::Record& record) const;

  std::string service_type_;
  std::map<Key, std::vector<Entry>> entries_;
  std::map<std::string, ResolvedService> reported_;  // by lower-case full name
  std::size_t size_ = 0;
};

}  // namespace tallowin::localchat::mdns
