// Incoming connections that have not yet finished their handshake and
// Hello, counted in all and per remote address. Each may hold up to two
// 64 KiB messages in memory, and anyone on the network can open them, so
// their number is bounded; the bound per address keeps one flooding
// computer from shutting out real colleagues.
//
// Threads: any; one lock held for a count step only.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include <asio/ip/address.hpp>

namespace tallowin::localchat {

inline constexpr std::size_t kMaxPendingConnections = 64;
inline constexpr std::size_t kMaxPendingPerAddress = 8;

class PendingConnections {
  struct Counts;

 public:
  // Holds one place until it is released or destroyed.
  class Ticket {
   public:
    Ticket() = default;
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { release(); }
    void release();

   private:
    friend class PendingConnections;
    Ticket(std::shared_ptr<Counts> counts, asio::ip::address from) : counts_(std::move(counts)), from_(from) {}
    std::shared_ptr<Counts> counts_;
    asio::ip::address from_;
  };

  PendingConnections(std::size_t total = kMaxPendingConnections, std::size_t per_address = kMaxPendingPerAddress);

  // A place for a new connection from `from`, or nothing when it must be
  // closed at once.
  std::optional<Ticket> enter(const asio::ip::address& from);

 private:
  struct Counts {
    std::mutex lock;
    std::size_t total = 0;                        // guarded by lock
    std::map<asio::ip::address, std::size_t> by;  // guarded by lock; no zero entries
  };
  const std::size_t total_limit_;
  const std::size_t per_address_limit_;
  std::shared_ptr<Counts> counts_ = std::make_shared<Counts>();
};

}  // namespace tallowin::localchat
