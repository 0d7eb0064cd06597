/*
 * Keeps the DNS records heard about one service type and turns them into service reports.
 * add_response() filters a parsed response and stores records in entries_, keyed by lower-case
 * name and type. changes() first drops expired entries, then compares what resolves now with
 * reported_, the last state handed out, and returns the difference. Expiry happens only there, so
 * the lookups behind questions_due() and known_answers() can still meet an expired record until
 * changes() runs. size_ counts the entries of all lists and has to follow each insertion and
 * erasure.
 */
#include "localchat/discovery/browse_cache.h"

#include <algorithm>
#include <set>

namespace tallowin::localchat::mdns {
namespace {

// Other hosts decide what we keep; this bounds it.
constexpr std::size_t kMaxEntries = 4096;
// A goodbye, or a record replaced by a cache-flush, lives on for a second.
constexpr std::chrono::seconds kGrace{1};

// Needs at least one character and a dot before the suffix, so neither the bare service type nor a
// longer label ending in the same letters matches.
bool ends_with_name(std::string_view name, std::string_view suffix) {
  return name.size() > suffix.size() + 1 && name[name.size() - suffix.size() - 1] == '.' &&
         dns::same_name(name.substr(name.size() - suffix.size()), suffix);
}

}  // namespace

const std::vector<BrowseCache::Entry>* BrowseCache::find(std::string_view name, std::uint16_t type) const {
  auto it = entries_.find({dns::lower_name(name), type});
  // add() can leave an empty list behind when it stores nothing. Treating that as not found lets
  // callers use back().
  return it == entries_.end() || it->second.empty() ? nullptr : &it->second;
}

bool BrowseCache::wanted(const dns::Record& record) const {
  switch (record.type) {
    case dns::kPtr:
      return dns::same_name(record.name, service_type_);
    case dns::kSrv:
    case dns::kTxt:
      return ends_with_name(record.name, service_type_);
    case dns::kA:
    case dns::kAaaa:
      // An address record does not name a service, so it is matched against the targets of the SRV
      // records held at this moment.
      for (const auto& [key, list] : entries_)
        if (key.second == dns::kSrv)
          for (const Entry& entry : list)
            if (dns::same_name(entry.record.target, record.name)) return true;
      return false;
    default:
      return false;
  }
}

void BrowseCache::add(const dns::Record& record, Clock::time_point now) {
  std::vector<Entry>& list = entries_[{dns::lower_name(record.name), record.type}];
  if (record.cache_flush) {
    // A differing record received 5 seconds ago now expires in one second; one received half a
    // second ago stays, as it may belong to the same announcement. min() keeps an earlier expiry
    // from being extended.
    for (Entry& entry : list)
      if (entry.received < now - kGrace && !entry.record.same_record(record))
        entry.expires = std::min(entry.expires, now + kGrace);
  }
  auto same = std::find_if(list.begin(), list.end(), [&](const Entry& e) { return e.record.same_record(record); });
  if (same != list.end()) {
    same->record = record;
    same->received = now;
    // A new copy restarts the lifetime, so its refresh question may be asked once more.
    same->refresh_asked = false;
    same->expires = record.ttl == 0 ? now + kGrace : now + std::chrono::seconds(record.ttl);
    return;
  }
  // A goodbye for an unknown record has nothing to withdraw. At the limit new records are dropped,
  // while held ones are still refreshed above.
  if (record.ttl == 0 || size_ >= kMaxEntries) return;
  list.push_back({record, now, now + std::chrono::seconds(record.ttl)});
  ++size_;
}

void BrowseCache::add_response(const dns::Message& response, Clock::time_point now) {
  if (!response.is_response()) return;
  // Addresses are wanted only for hosts named by a service, so the service
  // records of the same message go in first.
  for (bool addresses : {false, true})
    for (const auto* section : {&response.answers, &response.additionals})
      for (const dns::Record& record : *section) {
        const bool is_address = record.type == dns::kA || record.type == dns::kAaaa;
        if (is_address == addresses && record.record_class == dns::kClassIn && wanted(record)) add(record, now);
      }
}

std::vector<std::string> BrowseCache::instances() const {
  std::vector<std::string> names;
  if (const auto* list = find(service_type_, dns::kPtr))
    for (const Entry& entry : *list) names.push_back(entry.record.target);
  return names;
}

std::optional<ResolvedService> BrowseCache::resolve(const std::string& full_name) const {
  const auto* srv = find(full_name, dns::kSrv);
  const auto* txt = find(full_name, dns::kTxt);
  if (!srv || !txt) return std::nullopt;
  ResolvedService service;
  service.full_name = full_name;
  // back() is the entry added last, so a changed SRV or TXT wins over the old one during its grace
  // second.
  service.host = srv->back().record.target;
  service.port = srv->back().record.port;
  service.txt = txt->back().record.strings;
  if (const auto* addresses = find(service.host, dns::kA)) {
    for (const Entry& entry : *addresses) {
      std::array<std::uint8_t, 4> address{};
      // Fits the array because read_record accepts an A record only with exactly 4 data bytes.
      std::copy(entry.record.data.begin(), entry.record.data.end(), address.begin());
      service.ipv4.push_back(address);
    }
    // operator== compares the addresses in order, so without sorting a different arrival order
    // would be reported as a change.
    std::sort(service.ipv4.begin(), service.ipv4.end());
    service.ipv4.erase(std::unique(service.ipv4.begin(), service.ipv4.end()), service.ipv4.end());
  }
  return service;
}

BrowseChanges BrowseCache::changes(Clock::time_point now) {
  for (auto& [key, list] : entries_) {
    const std::size_t before = list.size();
    std::erase_if(list, [&](const Entry& e) { return e.expires <= now; });
    size_ -= before - list.size();
  }
  std::erase_if(entries_, [](const auto& item) { return item.second.empty(); });

  BrowseChanges changes;
  std::set<std::string> present;
  for (const std::string& name : instances()) {
    const std::string key = dns::lower_name(name);
    // A name counts as present while its PTR is held, even if SRV or TXT is missing, so a reported
    // service is not removed while those are asked for again.
    present.insert(key);
    auto service = resolve(name);
    if (!service) continue;
    auto reported = reported_.find(key);
    if (reported != reported_.end() && reported->second == *service) continue;
    reported_[key] = *service;
    changes.resolved.push_back(std::move(*service));
  }
  for (auto it = reported_.begin(); it != reported_.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    changes.removed.push_back(it->second.full_name);
    it = reported_.erase(it);
  }
  return changes;
}

std::vector<dns::Question> BrowseCache::questions_due(Clock::time_point now) {
  std::vector<dns::Question> questions;
  auto ask = [&](const std::string& name, std::uint16_t type) {
    for (const dns::Question& q : questions)
      if (q.type == type && dns::same_name(q.name, name)) return;
    questions.push_back({name, type});
  };
  for (const std::string& name : instances()) {
    const auto* srv = find(name, dns::kSrv);
    if (!srv) ask(name, dns::kSrv);
    if (!find(name, dns::kTxt)) ask(name, dns::kTxt);
    if (srv && !find(srv->back().record.target, dns::kA) && !find(srv->back().record.target, dns::kAaaa))
      ask(srv->back().record.target, dns::kA);
  }
  for (auto& [key, list] : entries_) {
    for (Entry& entry : list) {
      const auto life = std::chrono::seconds(entry.record.ttl);
      // With a TTL of 120 the question falls due 96 seconds after receipt.
      if (entry.refresh_asked || entry.record.ttl == 0 || now < entry.received + life * 4 / 5) continue;
      entry.refresh_asked = true;
      ask(entry.record.name, entry.record.type);
    }
  }
  return questions;
}

std::vector<dns::Record> BrowseCache::known_answers(Clock::time_point now) const {
  std::vector<dns::Record> known;
  if (const auto* list = find(service_type_, dns::kPtr)) {
    for (const Entry& entry : *list) {
      const auto left = std::chrono::duration_cast<std::chrono::seconds>(entry.expires - now);
      // With a TTL of 120, a record with 61 seconds left is listed and one with 60 is not.
      if (left.count() <= static_cast<long>(entry.record.ttl / 2)) continue;
      dns::Record record = entry.record;
      record.ttl = static_cast<std::uint32_t>(left.count());
      known.push_back(std::move(record));
    }
  }
  return known;
}

}  // namespace tallowin::localchat::mdns
