// One live, authenticated connection whose peer's Hello was accepted: what
// the session table holds per peer key.
//
// Ownership: shared (std::shared_ptr only) by the session table and the
// connection's task. Closing
// (on replacement or stop) ends the task and with it the TCP connection.
//
// Threads: queue() and close() may be called from any thread and never
// block on the network. The rest of the mutable state belongs to the
// connection's strand.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include "frames/frame.h"

namespace tallowin::localchat {

struct PeerIdentity {
  std::uint64_t number = 0;     // unique per instance
  std::string key;              // the peer's public key text
  std::string user_id;          // from its Hello
  std::string name;             // Hello name, trimmed, at most 100 characters
  std::string dialer_key;       // key text of the side that opened the TCP connection
  std::vector<std::string> features;
  bool sends_status = false;    // its Hello carried `idle`
};

class PeerSession : public std::enable_shared_from_this<PeerSession> {
 public:
  // `executor` is the strand of the connection task.
  PeerSession(PeerIdentity identity, bool idle, asio::any_io_executor executor);
  PeerSession(const PeerSession&) = delete;
  PeerSession& operator=(const PeerSession&) = delete;

  const PeerIdentity& identity() const { return identity_; }
  bool idle() const { return idle_.load(); }
  void set_idle(bool idle) { idle_.store(idle); }

  // Adds a frame to the unbounded outgoing queue; ignored once closed.
  void queue(Frame frame);
  // Closes the queue; the connection's writer then ends the session.
  void close();
  bool closed() const { return closed_.load(); }

  // Connection task only, on its strand.
  std::deque<Frame> take_queued();
  asio::steady_timer& wake_timer() { return wake_; }

 private:
  void wake();

  const PeerIdentity identity_;
  std::atomic<bool> idle_;
  std::atomic<bool> closed_{false};
  asio::any_io_executor executor_;
  asio::steady_timer wake_;  // strand only; expires never, cancelled to wake the writer
  std::mutex lock_;
  std::deque<Frame> queued_;  // guarded by lock_
};

}  // namespace tallowin::localchat
