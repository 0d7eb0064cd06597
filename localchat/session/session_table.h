// The live sessions of one instance, keyed by the peer's public key text,
// and the peer list built from them.
//
// Threads: every operation takes the table lock for one short step; none
// touches the network. Sessions removed from the table are closed after the
// lock is released.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/types.h"

#include "localchat/session/peer_session.h"

namespace tallowin::localchat {

class SessionTable {
 public:
  enum class Admission { kInserted, kReplacedExisting, kKeptExisting, kStopped };

  // Duplicate resolution: when a session for the same peer key exists with
  // a different dialer key and the existing dialer key is smaller (as a
  // byte string), the new session is refused. Otherwise the new session
  // takes the place of any existing one, which is closed. Both sides apply
  // the same rule, so of two crossing connections the one opened by the
  // smaller key survives on both. After stop() nothing is admitted.
  Admission admit(const std::shared_ptr<PeerSession>& session);
  // Removes the entry for `key` only while it still holds session `number`.
  bool remove(const std::string& key, std::uint64_t number);
  bool contains(const std::string& key) const;
  std::shared_ptr<PeerSession> find(const std::string& key) const;
  // Sets a peer's idle flag while the entry still holds session `number`;
  // true when the flag changed.
  bool update_idle(const std::string& key, std::uint64_t number, bool idle);
  // Closes every session and refuses all later ones.
  void stop();

  std::vector<std::shared_ptr<PeerSession>> sessions() const;
  std::vector<std::shared_ptr<PeerSession>> sessions_of_user(const std::string& user_id) const;

 private:
  mutable std::mutex lock_;
  std::map<std::string, std::shared_ptr<PeerSession>> by_key_;  // guarded by lock_
  bool stopped_ = false;                                        // guarded by lock_
};

struct PeerSummary {
  std::string user_id;
  std::string name;
  bool idle = false;
};

// The peer list: sessions of the own account skipped, merged by user id (the
// first session met gives the name; idle only when every session of that
// user is idle), sorted by lower-cased name, equal names in order met.
std::vector<PeerSummary> build_peer_list(const std::vector<std::shared_ptr<PeerSession>>& sessions,
                                         const std::string& own_user_id);
Json to_json(const std::vector<PeerSummary>& peers);

}  // namespace tallowin::localchat
