/*
 * Runs one account's side of the local chat: it listens for peers, announces itself through
 * discovery, dials the peers found and hands frames to the open sessions. Instance::create builds
 * everything in order and starts two background loops, one accepting connections and one sweeping
 * expired data. Each loop and each dial holds a shared pointer to the instance, so dropping the
 * holder's pointer does not end it; stop() must be called. The acceptor and the sweep timer are
 * used on their own strands once the loops run, while the name and the set of dials under way each
 * have a lock.
 */
#include "localchat/instance.h"

#include <chrono>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "localchat/messaging/retention.h"
#include "localchat/session/connection.h"
#include "localchat/session/deadline.h"
#include "localchat/text_rules.h"

namespace tallowin::localchat {
namespace {

using asio::use_awaitable;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

// After a failed accept (out of descriptors, say), wait before the next.
constexpr std::chrono::milliseconds kAcceptBackOff{100};

// Reports a failed or cancelled attempt as false instead of throwing, so that dial can go on to
// the next address.
asio::awaitable<bool> connect(tcp::socket& socket, tcp::endpoint endpoint) {
  asio::error_code error;
  co_await socket.async_connect(endpoint, asio::redirect_error(use_awaitable, error));
  co_return !error;
}

}  // namespace

// `key_text_` is computed from the member because the parameter has been moved from by then;
// `key_pair_` must therefore stay declared before it. The same holds for each strand and the
// acceptor or timer that goes with it.
Instance::Instance(asio::io_context& io, std::string user_id, std::string name, noise::KeyPair key_pair,
                   std::unique_ptr<ChatStore> store, asio::ip::tcp::acceptor acceptor, InstanceOptions options)
    : io_(io),
      user_id_(std::move(user_id)),
      key_pair_(std::move(key_pair)),
      key_text_(public_key_text(key_pair_.public_key)),
      options_(std::move(options)),
      store_(std::move(store)),
      acceptor_strand_(asio::make_strand(io)),
      acceptor_(std::move(acceptor)),
      sweep_strand_(asio::make_strand(io)),
      sweep_wait_(sweep_strand_),
      name_(std::move(name)) {
  // The acceptor was bound to port 0, so the port the system picked can only be learned from the
  // socket.
  port_ = acceptor_.local_endpoint().port();
}

Result<std::shared_ptr<Instance>> Instance::create(asio::io_context& io, const std::string& user_id,
                                                   std::string_view name, InstanceOptions options) {
  // Checked before the id is used to build a folder path.
  if (!is_valid_id(user_id)) return Failure{std::string(kInvalidAccountId)};
  if (options.app_data_folder.empty()) {
    auto data = default_app_data_folder();
    if (!data) return Failure{data.error()};
    options.app_data_folder = *data;
  }
  const auto folder = account_folder(options.app_data_folder, user_id);
  if (auto s = create_account_folder(folder); !s) return Failure{s.error()};
  auto keys = load_or_create_identity(folder);
  if (!keys) return Failure{keys.error()};
  auto store = ChatStore::open(folder);
  if (!store) return Failure{store.error()};

  tcp::acceptor acceptor(io);
  asio::error_code error;
  // Each step runs only if the one before succeeded, so `error` keeps the first failure.
  acceptor.open(tcp::v4(), error);
  if (!error) acceptor.bind(tcp::endpoint(asio::ip::address_v4::any(), 0), error);
  if (!error) acceptor.listen(kListenBacklog, error);
  if (error) return Failure{error.message()};

  std::shared_ptr<Instance> instance(new Instance(io, user_id, clean_name(name), std::move(keys).value(),
                                                  std::move(store).value(), std::move(acceptor), std::move(options)));
  // The callback holds a weak pointer because the instance owns the discovery object; a shared one
  // would form a cycle and keep both alive. After the instance is gone the callback does nothing.
  instance->discovery_ = std::make_unique<PeerDiscovery>(
      io, instance->options_.discovery(io), instance->timings().redial,
      [weak = std::weak_ptr<Instance>(instance)](const std::string& key, std::vector<tcp::endpoint> addresses) {
        if (auto self = weak.lock()) self->maybe_dial(key, std::move(addresses));
      });
  // Announced only now that the acceptor is listening, so a peer that reacts at once finds the
  // port open. On failure neither loop has been started yet.
  if (auto registered =
          instance->discovery_->start(instance_registration(user_id, instance->key_text_, instance->port_));
      !registered) {
    instance->stop();
    return Failure{registered.error()};
  }
  asio::co_spawn(instance->acceptor_strand_, accept_loop(instance), asio::detached);
  asio::co_spawn(instance->sweep_strand_, expiry_sweeps(instance), asio::detached);
  return instance;
}

asio::awaitable<void> Instance::accept_loop(std::shared_ptr<Instance> self) {
  for (;;) {
    asio::error_code error;
    tcp::socket socket =
        co_await self->acceptor_.async_accept(asio::make_strand(self->io_), asio::redirect_error(use_awaitable, error));
    // Comes before the error check because stop() closes the acceptor, which ends a waiting accept
    // with an error that calls for no back-off.
    if (self->stopped()) co_return;
    if (error) {
      co_await expire_after(kAcceptBackOff);
      continue;
    }
    // Beyond the bound the connection is closed at once (the socket goes).
    asio::error_code unknown;
    // The peer may already have gone, in which case there is no remote address and the socket is
    // dropped below.
    const auto from = socket.remote_endpoint(unknown).address();
    auto pending = self->pending_.enter(from);
    if (unknown || !pending) continue;
    auto executor = socket.get_executor();
    // Runs on the socket's own strand and is not awaited, so a slow peer does not hold up the next
    // accept.
    asio::co_spawn(executor, run_connection(self, std::move(socket), noise::Role::kResponder, std::move(*pending)),
                   asio::detached);
  }
}

// The first pass right after the start, then one per period until stop,
// which cuts the wait short so that a stopped instance (and its store) is
// not kept for a whole period.
asio::awaitable<void> Instance::expiry_sweeps(std::shared_ptr<Instance> self) {
  while (!self->stopped()) {
    sweep_expired(*self);
    self->sweep_wait_.expires_after(self->timings().expiry_sweep);
    asio::error_code ignored;
    // Expiry and cancellation both just lead back to the stopped check. The cancel is posted to
    // this same strand, so it cannot run between that check and the start of the wait, where it
    // would find nothing to cancel.
    co_await self->sweep_wait_.async_wait(asio::redirect_error(use_awaitable, ignored));
  }
}

std::filesystem::path Instance::files_folder() const {
  return account_folder(options_.app_data_folder, user_id_) / kFilesFolderName;
}

void Instance::emit(std::string_view event, const Json& payload) const {
  if (options_.emit) options_.emit(event, payload);
}

void Instance::stop() {
  // Only the first call goes on. The flag is set before anything is woken, so each loop sees it
  // when it resumes.
  if (stopped_.exchange(true)) return;
  // Posted because the acceptor may be in use on its strand; the captured pointer keeps the
  // instance alive until the handler has run.
  asio::post(acceptor_strand_, [self = shared_from_this()] {
    asio::error_code ignored;
    self->acceptor_.close(ignored);
  });
  asio::post(sweep_strand_, [self = shared_from_this()] { self->sweep_wait_.cancel(); });
  if (discovery_) discovery_->stop();
  sessions_.stop();
}

std::string Instance::name() const {
  std::lock_guard guard(name_lock_);
  return name_;
}

void Instance::set_name(std::string_view name) {
  std::string cleaned = clean_name(name);
  std::lock_guard guard(name_lock_);
  name_ = std::move(cleaned);
}

void Instance::maybe_dial(const std::string& key, std::vector<tcp::endpoint> addresses) {
  // Discovery can report this instance's own announcement, hence the comparison with its own key.
  if (stopped() || key == key_text_ || sessions_.contains(key)) return;
  {
    std::lock_guard guard(dial_lock_);
    // Insertion and test are one step under the lock, so of two simultaneous reports for a key
    // only one starts a dial. finish_dial must remove the key again.
    if (!dialing_.insert(key).second) return;  // an attempt is under way
  }
  asio::co_spawn(asio::make_strand(io_), dial(shared_from_this(), key, std::move(addresses)), asio::detached);
}

// Takes its arguments by value because the coroutine outlives the call that starts it. The key
// counts as being dialed until run_connection returns, not just until the connection is made.
asio::awaitable<void> Instance::dial(std::shared_ptr<Instance> self, std::string key,
                                     std::vector<tcp::endpoint> addresses) {
  try {
    for (const tcp::endpoint& address : addresses) {
      if (self->stopped()) break;
      tcp::socket socket(co_await asio::this_coro::executor);
      // The first to finish cancels the other. Index 0 with true means connected; index 0 with
      // false is a refused attempt and index 1 a timeout, and both move on to the next address.
      auto connected = co_await (connect(socket, address) || expire_after(self->timings().connect));
      if (connected.index() == 0 && std::get<0>(connected)) {
        co_await run_connection(self, std::move(socket), noise::Role::kInitiator);
        break;  // later addresses are not tried once a connection was made
      }
    }
  } catch (const std::exception&) {
  }
  // Placed after the catch so that an exception clears the key too; a key left behind would make
  // maybe_dial refuse that peer from then on.
  self->finish_dial(key);
}

void Instance::finish_dial(const std::string& key) {
  std::lock_guard guard(dial_lock_);
  dialing_.erase(key);
}

bool Instance::is_dialing(const std::string& key) const {
  std::lock_guard guard(dial_lock_);
  return dialing_.count(key) > 0;
}

void Instance::queue_to_session(const std::string& key, const Frame& frame) {
  // Without an open session the frame is dropped here; nothing is kept for later.
  if (auto session = sessions_.find(key)) session->queue(frame);
}

void Instance::queue_to_user(const std::string& user_id, const Frame& frame) {
  for (const auto& session : sessions_.sessions_of_user(user_id)) session->queue(frame);
}

void Instance::queue_to_all(const Frame& frame) {
  for (const auto& session : sessions_.sessions()) session->queue(frame);
}

std::vector<PeerSummary> Instance::peers() const { return build_peer_list(sessions_.sessions(), user_id_); }

void Instance::emit_peers() { emit(kPeersEvent, to_json(peers())); }

Result<std::string> start_local_chat(InstanceHolder& holder, asio::io_context& io, const std::string& user_id,
                                     std::string_view name, InstanceOptions options) {
  if (!is_valid_id(user_id)) return Failure{std::string(kInvalidAccountId)};
  // Held through the start so that two starts cannot both create an
  // instance; the start does no network input or output.
  std::lock_guard guard(holder.lock);
  // A repeated start for the same account only updates the name: sessions and key stay, and the
  // `options` given are not used.
  if (holder.running && holder.running->user_id() == user_id) {
    holder.running->set_name(name);
    return holder.running->key_text();
  }
  // The old instance is stopped before the new one is created. If the creation then fails, the
  // holder stays empty.
  if (holder.running) {
    holder.running->stop();
    holder.running.reset();
  }
  auto created = Instance::create(io, user_id, name, std::move(options));
  if (!created) return Failure{created.error()};
  holder.running = std::move(created).value();
  return holder.running->key_text();
}

void stop_local_chat(InstanceHolder& holder) {
  std::shared_ptr<Instance> running;
  {
    std::lock_guard guard(holder.lock);
    // Taken out under the lock but stopped outside it, so the holder is not locked meanwhile. A
    // second call finds an empty pointer and does nothing.
    running = std::move(holder.running);
  }
  if (running) running->stop();
}

}  // namespace tallowin::localchat
