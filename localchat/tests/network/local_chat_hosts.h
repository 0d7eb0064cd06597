// A fixture for tests between headless programs, each in a network
// namespace of its own with its own data folder, discovering each other on
// the namespaces' bridge.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "core/tests/support/host_process.h"
#include "localchat/tests/network/host_events.h"
#include "localchat/tests/network/test_network.h"

namespace tallowin::localchat::testing {

using nlohmann::json;
using tallowin::testing::HostProcess;

class LocalChatHosts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!can_make_networks())
      GTEST_SKIP() << "this machine does not let the tests make network namespaces (they need root)";
    net_ = std::make_unique<TestNetwork>();
  }

  // The headless program inside `host`, announcing and browsing on eth0.
  std::unique_ptr<HostProcess> program(const std::string& host, std::map<std::string, std::string> env = {}) {
    env.merge(net_->program_environment(host));
    return std::make_unique<HostProcess>(env, net_->launcher(host));
  }

  // Gives each program the others' users and keys.
  static void know_each_other(const std::vector<std::pair<HostProcess*, std::pair<std::string, std::string>>>& all) {
    json entries = json::array();
    for (const auto& [program, user] : all)
      entries.push_back({{"userId", user.first}, {"publicKey", user.second}, {"name", user.first}});
    for (const auto& [program, user] : all) {
      json reply = program->call("local_chat_set_directory", {{"entries", entries}});
      EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    }
  }

  static std::string start(HostProcess& program, const std::string& user) {
    json reply = program.call("local_chat_start", {{"userId", user}, {"name", user}});
    EXPECT_TRUE(reply.contains("ok")) << reply.dump();
    return reply.value("ok", "");
  }

  // Waits for an event named `event` whose payload satisfies `wanted`,
  // dropping the lines read before it.
  static bool event(HostProcess& program, const std::string& event, const std::function<bool(const json&)>& wanted,
                    std::chrono::milliseconds limit) {
    std::vector<json> passed;
    if (await_event(program, event, wanted, limit, &passed)) return true;
    ADD_FAILURE() << "no matching \"" << event << "\" event; instead: " << json(passed).dump();
    return false;
  }

  static bool peers_event(HostProcess& program, const std::function<bool(const json&)>& wanted,
                          std::chrono::milliseconds limit) {
    return event(program, "local-chat-peers", wanted, limit);
  }

  static void settle(const std::vector<HostProcess*>& programs) {
    if (!await_settled(programs)) ADD_FAILURE() << "the programs' sessions did not settle";
  }

  static std::function<bool(const json&)> lists(const std::string& user) {
    return [user](const json& peers) {
      return peers.size() == 1 && peers[0]["userId"] == user && peers[0]["name"] == user;
    };
  }

  std::unique_ptr<TestNetwork> net_;
};

}  // namespace tallowin::localchat::testing
