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
#include <optional>
#include <string>
#include <vector>

#include <asio/any_io_executor.hpp>
#include <asio/steady_timer.hpp>

#include "localchat/frames/frame.h"
#include "localchat/session/file_stream.h"

namespace tallowin::localchat {

// What a session may hold of frames waiting to be written, in JSON bytes.
// A peer that lets more pile up (it does not read) loses its session.
inline constexpr std::size_t kMaxQueuedBytes = 32 * 1024 * 1024;

struct PeerIdentity {
  std::uint64_t number = 0;  // unique per instance
  std::string key;           // the peer's public key text
  std::string user_id;       // from its Hello
  std::string name;          // Hello name, trimmed, at most 100 characters
  std::string dialer_key;    // key text of the side that opened the TCP connection
  std::vector<std::string> features;
  bool sends_status = false;  // its Hello carried `idle`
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

  // Adds a frame to the outgoing queue; ignored once closed. A frame that
  // would take the queue past kMaxQueuedBytes closes the session instead.
  void queue(const Frame& frame);
  // Closes the queue; the connection's writer then ends the session.
  void close();
  bool closed() const { return closed_.load(); }

  // --- Connection task only, on its strand ---------------------------------

  // Whether a file with this id is being sent, or waits to be.
  bool sending(const std::string& id) const;
  // Sends a file after the ones already being sent, one chunk at a time
  // whenever no queued frame waits.
  void send_file(FileStream stream);
  // Puts the JSON text of the next frame to write in `text`, replacing what
  // it held: a queued frame first, else the next chunk of the file being
  // sent. False when there is nothing to send.
  bool next_outgoing(std::string& text);
  asio::steady_timer& wake_timer() { return wake_; }

 private:
  void wake();

  const PeerIdentity identity_;
  std::atomic<bool> idle_;
  std::atomic<bool> closed_{false};
  asio::any_io_executor executor_;
  asio::steady_timer wake_;       // strand only; expires never, cancelled to wake the writer
  std::deque<FileStream> files_;  // strand only; the front one is being sent
  std::mutex lock_;
  std::deque<std::string> queued_;  // guarded by lock_
  std::size_t queued_bytes_ = 0;    // guarded by lock_
};

}  // namespace tallowin::localchat
