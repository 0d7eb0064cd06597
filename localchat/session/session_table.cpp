/*
 * Keeps one live session per peer key and turns the sessions into the peer list. A connection
 * enters through admit() and leaves through remove(), by being replaced, or at stop(). Lookups
 * return shared pointers, so a session found here stays valid after the lock is released, though
 * it may be closed by then.
 */
#include "localchat/session/session_table.h"

#include <glib.h>

#include <algorithm>

namespace tallowin::localchat {

SessionTable::Admission SessionTable::admit(const std::shared_ptr<PeerSession>& session) {
  std::shared_ptr<PeerSession> replaced;
  Admission admission;
  {
    std::lock_guard guard(lock_);
    if (stopped_) return Admission::kStopped;
    const std::string& key = session->identity().key;
    auto it = by_key_.find(key);
    if (it != by_key_.end()) {
      const std::string& existing_dialer = it->second->identity().dialer_key;
      const std::string& new_dialer = session->identity().dialer_key;
      // With existing dialer "A" and new dialer "B" the new session is refused; with "B" existing
      // and "A" new it takes over. Equal dialers mean the same side has connected again, so the
      // newer connection wins.
      if (existing_dialer != new_dialer && existing_dialer < new_dialer) {
        return Admission::kKeptExisting;
      }
      replaced = std::exchange(it->second, session);
      admission = Admission::kReplacedExisting;
    } else {
      by_key_.emplace(key, session);
      admission = Admission::kInserted;
    }
  }
  // Waits until the table lock is released, since close() takes the session's own lock.
  if (replaced) replaced->close();
  return admission;
}

bool SessionTable::remove(const std::string& key, std::uint64_t number) {
  std::lock_guard guard(lock_);
  auto it = by_key_.find(key);
  // A replaced session that ends late carries an old number, so it cannot remove its successor.
  if (it == by_key_.end() || it->second->identity().number != number) return false;
  by_key_.erase(it);
  return true;
}

bool SessionTable::contains(const std::string& key) const {
  std::lock_guard guard(lock_);
  return by_key_.count(key) > 0;
}

std::shared_ptr<PeerSession> SessionTable::find(const std::string& key) const {
  std::lock_guard guard(lock_);
  auto it = by_key_.find(key);
  return it == by_key_.end() ? nullptr : it->second;
}

bool SessionTable::update_idle(const std::string& key, std::uint64_t number, bool idle) {
  std::lock_guard guard(lock_);
  auto it = by_key_.find(key);
  if (it == by_key_.end() || it->second->identity().number != number) return false;
  if (it->second->idle() == idle) return false;
  it->second->set_idle(idle);
  return true;
}

void SessionTable::stop() {
  std::map<std::string, std::shared_ptr<PeerSession>> dropped;
  {
    std::lock_guard guard(lock_);
    stopped_ = true;
    // Emptied in the same locked step that sets stopped_, so a concurrent admit() is either closed
    // below or refused.
    dropped.swap(by_key_);
  }
  for (auto& [key, session] : dropped) session->close();
}

std::vector<std::shared_ptr<PeerSession>> SessionTable::sessions() const {
  std::lock_guard guard(lock_);
  std::vector<std::shared_ptr<PeerSession>> out;
  for (const auto& [key, session] : by_key_) out.push_back(session);
  return out;
}

std::vector<std::shared_ptr<PeerSession>> SessionTable::sessions_of_user(const std::string& user_id) const {
  std::lock_guard guard(lock_);
  std::vector<std::shared_ptr<PeerSession>> out;
  for (const auto& [key, session] : by_key_) {
    if (session->identity().user_id == user_id) out.push_back(session);
  }
  return out;
}

namespace {

std::string unicode_lower(const std::string& text) {
  gchar* lower = g_utf8_strdown(text.c_str(), static_cast<gssize>(text.size()));
  std::string out = lower ? lower : text;
  g_free(lower);
  return out;
}

}  // namespace

std::vector<PeerSummary> build_peer_list(const std::vector<std::shared_ptr<PeerSession>>& sessions,
                                         const std::string& own_user_id) {
  std::vector<PeerSummary> peers;
  for (const auto& session : sessions) {
    const PeerIdentity& id = session->identity();
    if (id.user_id == own_user_id) continue;
    auto it = std::find_if(peers.begin(), peers.end(), [&](const PeerSummary& p) { return p.user_id == id.user_id; });
    if (it == peers.end()) {
      peers.push_back({id.user_id, id.name, session->idle()});
    } else {
      it->idle = it->idle && session->idle();
    }
  }
  // Each lower-cased name is computed once and kept beside its entry for the sort. Names compare
  // byte by byte as UTF-8, not by a language's alphabet: "é" starts with byte 0xC3 and so comes
  // after "z", which is 0x7A.
  std::vector<std::pair<std::string, PeerSummary>> keyed;
  for (auto& p : peers) keyed.emplace_back(unicode_lower(p.name), std::move(p));
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<PeerSummary> sorted;
  for (auto& [key, p] : keyed) sorted.push_back(std::move(p));
  return sorted;
}

Json to_json(const std::vector<PeerSummary>& peers) {
  Json list = Json::array();
  for (const PeerSummary& p : peers) {
    list.push_back({{"userId", p.user_id}, {"name", p.name}, {"idle", p.idle}});
  }
  return list;
}

}  // namespace tallowin::localchat
