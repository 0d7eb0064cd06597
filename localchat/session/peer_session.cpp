/*
 * Merges two sources of outgoing text for one connection: frames queued from any thread under
 * lock_, and files that only the strand touches. Adding to either, or closing, wakes the writer,
 * which draws from next_outgoing() until it returns false.
 */
#include "localchat/session/peer_session.h"

#include <algorithm>

#include <asio/post.hpp>

namespace tallowin::localchat {

PeerSession::PeerSession(PeerIdentity identity, bool idle, asio::any_io_executor executor)
    : identity_(std::move(identity)),
      idle_(idle),
      executor_(executor),
      wake_(executor, asio::steady_timer::time_point::max()) {}

void PeerSession::queue(const Frame& frame) {
  std::string text = encode_frame(frame);
  bool overflow = false;
  {
    std::lock_guard guard(lock_);
    // Checked under the lock that close() takes, so no frame slips in after the queue is cleared.
    if (closed_.load()) return;
    overflow = queued_bytes_ + text.size() > kMaxQueuedBytes;
    if (!overflow) {
      queued_bytes_ += text.size();
      queued_.push_back(std::move(text));
    }
  }
  // close() takes lock_ itself, so it may run only after the guard is gone.
  if (overflow)
    close();
  else
    wake();
}

void PeerSession::close() {
  {
    std::lock_guard guard(lock_);
    if (closed_.exchange(true)) return;
    queued_.clear();
    queued_bytes_ = 0;
  }
  wake();
}

bool PeerSession::sending(const std::string& id) const {
  return std::any_of(files_.begin(), files_.end(), [&](const FileStream& f) { return f.id() == id; });
}

void PeerSession::send_file(FileStream stream) {
  files_.push_back(std::move(stream));
  wake();
}

bool PeerSession::next_outgoing(std::string& text) {
  {
    std::lock_guard guard(lock_);
    if (closed_.load()) return false;
    if (!queued_.empty()) {
      text = std::move(queued_.front());
      queued_.pop_front();
      queued_bytes_ -= text.size();
      return true;
    }
  }
  // Asked only when no frame is queued, so a frame waits behind one chunk at most. A finished
  // stream stays in files_, and counts for sending(), until this loop drops it.
  while (!files_.empty()) {
    if (files_.front().next(text)) return true;
    files_.pop_front();
  }
  return false;
}

void PeerSession::wake() {
  // The timer may only be touched on its strand. The writer empties the
  // queue before each wait, so a wake-up that finds nobody waiting loses
  // nothing.
  asio::post(executor_, [self = shared_from_this()] { self->wake_.cancel(); });
}

}  // namespace tallowin::localchat
