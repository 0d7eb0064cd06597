#include "session/peer_session.h"

#include <asio/post.hpp>

namespace tallowin::localchat {

PeerSession::PeerSession(PeerIdentity identity, bool idle, asio::any_io_executor executor)
    : identity_(std::move(identity)),
      idle_(idle),
      executor_(executor),
      wake_(executor, asio::steady_timer::time_point::max()) {}

void PeerSession::queue(Frame frame) {
  {
    std::lock_guard guard(lock_);
    if (closed_.load()) return;
    queued_.push_back(std::move(frame));
  }
  wake();
}

void PeerSession::close() {
  {
    std::lock_guard guard(lock_);
    if (closed_.exchange(true)) return;
    queued_.clear();
  }
  wake();
}

std::deque<Frame> PeerSession::take_queued() {
  std::lock_guard guard(lock_);
  return std::exchange(queued_, {});
}

void PeerSession::wake() {
  // The timer may only be touched on its strand. The writer empties the
  // queue before each wait, so a wake-up that finds nobody waiting loses
  // nothing.
  asio::post(executor_, [self = shared_from_this()] { self->wake_.cancel(); });
}

}  // namespace tallowin::localchat
