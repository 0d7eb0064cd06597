// The running local chat instance of one account: its key pair, store,
// TCP listener, accept loop, dials and the table of live sessions.
//
// Ownership: created by start_local_chat() and held by the InstanceHolder;
// every task working for it holds a std::shared_ptr, so the instance is
// released when stop() has been called and the last task has let go.
//
// Threads: all public members may be called from any thread. Network work
// runs on the given io_context (local chat's own, runtime.h), each
// connection on its own strand. Locks (own name, session table, dial set,
// store) are held for short steps only, never across network input or
// output.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include "core/types.h"

#include "core/result.h"
#include "localchat/account_folder.h"
#include "localchat/discovery/mdns_discovery.h"
#include "localchat/discovery/peer_discovery.h"
#include "localchat/frames/frame.h"
#include "localchat/instance_holder.h"
#include "localchat/messaging/incoming_files.h"
#include "localchat/noise/primitives.h"
#include "localchat/session/peer_session.h"
#include "localchat/session/pending_connections.h"
#include "localchat/session/session_settings.h"
#include "localchat/session/session_table.h"
#include "localchat/store/chat_store.h"

namespace tallowin::localchat {

inline constexpr std::string_view kPeersEvent = "local-chat-peers";
inline constexpr std::string_view kInvalidAccountId = "That account id is not valid.";

struct InstanceOptions {
  // The program's local data folder; the account folder goes below it.
  std::filesystem::path app_data_folder;  // empty: default_app_data_folder()
  SessionTimings timings;
  // Registers the instance on the network and browses for others.
  DiscoveryFactory discovery = [](asio::io_context& io) {
    return make_mdns_discovery(io, mdns_settings_from_environment());
  };
  // Sends an event to the page. Any thread; may be empty.
  std::function<void(std::string_view event, const Json& payload)> emit;
};

class Instance : public std::enable_shared_from_this<Instance> {
 public:
  // Creates the account folder, reads or creates identity.key, opens the
  // store, listens on 0.0.0.0 with a port chosen by the system, registers
  // and browses on the network and starts the accept loop. `user_id` must pass the id rule; `name` is cleaned.
  static Result<std::shared_ptr<Instance>> create(asio::io_context& io, const std::string& user_id,
                                                  std::string_view name, InstanceOptions options);
  Instance(const Instance&) = delete;
  Instance& operator=(const Instance&) = delete;

  // Stops accepting, closes every session and refuses new ones. Idempotent.
  void stop();

  const std::string& user_id() const { return user_id_; }
  const std::string& key_text() const { return key_text_; }
  std::uint16_t port() const { return port_; }
  ChatStore& store() { return *store_; }
  std::string name() const;
  // Cleaned; goes out in the Hello of every later session.
  void set_name(std::string_view name);
  bool idle() const { return idle_.load(); }
  // Sets the idle flag and gives its previous value.
  bool exchange_idle(bool idle) { return idle_.exchange(idle); }
  // `files` in the account folder: one folder per message with a file.
  std::filesystem::path files_folder() const;
  // Sends an event to the page, when there is one.
  void emit(std::string_view event, const Json& payload) const;

  // Dials a peer unless it is this instance, already has a session or an
  // attempt is under way: the addresses in order, 5 s each, the first
  // connection made running a session as the Noise initiator.
  void maybe_dial(const std::string& key, std::vector<asio::ip::tcp::endpoint> addresses);

  // Queuing never blocks; a frame for a session that is gone is dropped.
  void queue_to_session(const std::string& key, const Frame& frame);
  void queue_to_user(const std::string& user_id, const Frame& frame);
  void queue_to_all(const Frame& frame);

  std::vector<PeerSummary> peers() const;
  SessionTable& sessions() { return sessions_; }
  IncomingFiles& incoming_files() { return incoming_files_; }
  // The local chat context, for work that must not hold up a session.
  asio::io_context& io() { return io_; }
  bool is_dialing(const std::string& key) const;

  // --- For the connection tasks -------------------------------------------

  const noise::KeyPair& key_pair() const { return key_pair_; }
  const SessionTimings& timings() const { return options_.timings; }
  const InstanceOptions& options() const { return options_; }
  std::uint64_t next_session_number() { return ++session_counter_; }
  bool stopped() const { return stopped_.load(); }
  void emit_peers();

 private:
  Instance(asio::io_context& io, std::string user_id, std::string name, noise::KeyPair key_pair,
           std::unique_ptr<ChatStore> store, asio::ip::tcp::acceptor acceptor, InstanceOptions options);
  static asio::awaitable<void> accept_loop(std::shared_ptr<Instance> self);
  static asio::awaitable<void> expiry_sweeps(std::shared_ptr<Instance> self);
  static asio::awaitable<void> dial(std::shared_ptr<Instance> self, std::string key,
                                    std::vector<asio::ip::tcp::endpoint> addresses);
  void finish_dial(const std::string& key);

  asio::io_context& io_;
  const std::string user_id_;
  const noise::KeyPair key_pair_;
  const std::string key_text_;
  const InstanceOptions options_;
  std::unique_ptr<ChatStore> store_;
  asio::strand<asio::io_context::executor_type> acceptor_strand_;
  asio::ip::tcp::acceptor acceptor_;  // acceptor_strand_ only
  asio::strand<asio::io_context::executor_type> sweep_strand_;
  asio::steady_timer sweep_wait_;  // sweep_strand_ only; stop() cancels it
  std::uint16_t port_ = 0;

  mutable std::mutex name_lock_;
  std::string name_;  // guarded by name_lock_
  std::atomic<bool> idle_{false};
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> session_counter_{0};
  SessionTable sessions_;
  PendingConnections pending_;
  IncomingFiles incoming_files_;
  mutable std::mutex dial_lock_;
  std::set<std::string> dialing_;             // guarded by dial_lock_
  std::unique_ptr<PeerDiscovery> discovery_;  // set once by create()
};

// Starts local chat for an account in the holder and gives the own
// public key text. For the account already running only the name changes
// (sessions go on); a running instance of another account is stopped first.
Result<std::string> start_local_chat(InstanceHolder& holder, asio::io_context& io, const std::string& user_id,
                                     std::string_view name, InstanceOptions options = {});
// Stops the running instance, if any.
void stop_local_chat(InstanceHolder& holder);

}  // namespace tallowin::localchat
