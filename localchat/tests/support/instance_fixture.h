// Running instances on the loopback for tests, with discovery kept off the
// network, and the events each sends to the page.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/lifecycle/worker_pool.h"
#include "localchat/instance.h"
#include "localchat/tests/support/fake_discovery.h"
#include "localchat/tests/support/test_peer.h"
#include "localchat/tests/temp_folder.h"

namespace tallowin::localchat::testing {

using namespace std::chrono_literals;
using asio::ip::tcp;

template <typename Condition>
inline bool eventually(Condition condition, std::chrono::milliseconds limit = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(10ms);
  }
  return condition();
}

// The events an instance sends to the page, kept for the test.
class EventLog {
 public:
  void add(std::string_view event, const nlohmann::json& payload) {
    std::lock_guard guard(lock_);
    events_.emplace_back(std::string(event), payload);
  }
  std::size_t size() const {
    std::lock_guard guard(lock_);
    return events_.size();
  }
  std::vector<nlohmann::json> payloads(std::string_view event) const {
    std::lock_guard guard(lock_);
    std::vector<nlohmann::json> found;
    for (const auto& [name, payload] : events_)
      if (name == event) found.push_back(payload);
    return found;
  }

 private:
  mutable std::mutex lock_;
  std::vector<std::pair<std::string, nlohmann::json>> events_;  // guarded by lock_
};

inline tcp::endpoint loopback(std::uint16_t port) { return {asio::ip::address_v4::loopback(), port}; }

// A loopback port nobody listens on.
inline std::uint16_t closed_port() {
  asio::io_context io;
  tcp::acceptor acceptor(io, loopback(0));
  return acceptor.local_endpoint().port();
}

class InstanceFixture : public ::testing::Test {
 protected:
  void TearDown() override {
    for (auto& instance : instances_) instance->stop();
  }

  InstanceOptions options(const std::string& node, EventLog* log = nullptr) {
    InstanceOptions o;
    o.app_data_folder = folder_.path() / node;
    o.timings = timings_;
    o.discovery = testing::fake_discovery();
    if (log) o.emit = [log](std::string_view e, const nlohmann::json& p) { log->add(e, p); };
    return o;
  }

  std::shared_ptr<Instance> start(const std::string& user_id, const std::string& name, EventLog* log = nullptr) {
    auto created = Instance::create(pool_.context(), user_id, name, options(user_id, log));
    EXPECT_TRUE(created.ok()) << created.error();
    instances_.push_back(created.value());
    return created.value();
  }

  static void know(Instance& instance, const std::string& user_id, const std::string& key,
                   const std::string& name = "") {
    std::vector<DirectoryEntry> entries = {{user_id, key, name, std::nullopt}};
    ASSERT_TRUE(instance.store().replace_directory(entries).ok());
  }

  // A test peer connected to `instance`, through the handshake, that has
  // read the instance's Hello.
  std::unique_ptr<TestPeer> connect_peer(Instance& instance, HelloFrame hello, HelloFrame* their_hello = nullptr,
                                         std::optional<noise::KeyPair> keys = std::nullopt) {
    auto peer = std::make_unique<TestPeer>(keys);
    know(instance, hello.user_id, peer->key_text(), hello.name);
    EXPECT_TRUE(peer->connect(instance.port()));
    EXPECT_TRUE(peer->handshake());
    auto first = peer->read_frame();
    EXPECT_TRUE(first && std::holds_alternative<HelloFrame>(*first));
    if (first && their_hello) *their_hello = std::get<HelloFrame>(*first);
    EXPECT_TRUE(peer->send_frame(hello));
    return peer;
  }

  // Sessions may still emit while the pool winds down, so the logs are
  // declared before (and outlive) the pool.
  EventLog& new_log() { return logs_.emplace_back(); }

  SessionTimings timings_;
  TempFolder folder_;
  std::deque<EventLog> logs_;
  WorkerPool pool_{2};
  std::vector<std::shared_ptr<Instance>> instances_;
};

}  // namespace tallowin::localchat::testing
