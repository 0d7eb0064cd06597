// Discovery between hosts in network namespaces, each a headless program
// with its own data folder, and against avahi, an independent
// implementation of multicast DNS service discovery.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "localchat/tests/network/local_chat_hosts.h"

namespace tallowin::localchat {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

using DiscoveryNetwork = testing::LocalChatHosts;

TEST_F(DiscoveryNetwork, TwoHostsFindEachOtherAndMeetAgainAfterARestart) {
  const std::string a = net_->add_host(), b = net_->add_host();
  auto program_a = program(a);
  auto program_b = program(b);
  const std::string key_a = start(*program_a, "ua");
  const std::string key_b = start(*program_b, "ub");
  know_each_other({{program_a.get(), {"ua", key_a}}, {program_b.get(), {"ub", key_b}}});
  EXPECT_TRUE(peers_event(*program_a, lists("ub"), 30s));
  EXPECT_TRUE(peers_event(*program_b, lists("ua"), 30s));
  EXPECT_EQ(program_a->call("local_chat_peers")["ok"],
            json::array({{{"userId", "ub"}, {"name", "ub"}, {"idle", false}}}));

  // The same key comes back on a new port; the old session is gone and the
  // new announcement is dialed within one discovery period.
  program_b->call("local_chat_stop");
  EXPECT_TRUE(peers_event(
      *program_a, [](const json& p) { return p.empty(); }, 10s));
  EXPECT_EQ(start(*program_b, "ub"), key_b);
  const auto restarted = std::chrono::steady_clock::now();
  EXPECT_TRUE(peers_event(*program_a, lists("ub"), 30s));
  EXPECT_LE(std::chrono::steady_clock::now() - restarted, 16s);
  program_a->call("local_chat_stop");
  program_b->call("local_chat_stop");
}

TEST_F(DiscoveryNetwork, OnlyServicesWithAnIpv4AddressAreDialed) {
  const std::string a = net_->add_host(), c = net_->add_host();
  auto program_a = program(a);
  start(*program_a, "ua");
  const std::string key(64, 'c');
  const std::string probe = std::string("'") + LOCALCHAT_DISCOVERY_PROBE + "' announce eth0 ";
  EXPECT_EQ(net_->run(c, probe + "tallowin-cccccccccccccccc 4000 " + key + " ipv6 6"), "quiet\n");
  EXPECT_EQ(net_->run(c, probe + "tallowin-cccccccccccccccd 4001 " + key + "d ipv4 20"), "dialed\n");
  program_a->call("local_chat_stop");
}

TEST_F(DiscoveryNetwork, AvahiAndThisProgramFindEachOther) {
  const std::string a = net_->add_host(), c = net_->add_host();
  auto program_a = program(a);
  const std::string key_a = start(*program_a, "ua");
  const std::string bus = net_->start_avahi(c);

  // avahi resolves our service with its port and TXT (printed in its own
  // order, so compared as a set).
  const std::string instance = "tallowin-" + key_a.substr(0, 16);
  std::string resolved;
  for (int attempt = 0; attempt < 20 && resolved.empty(); ++attempt) {
    std::istringstream lines(net_->run(c, bus + " avahi-browse -rpt _tallowin._tcp"));
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("=;", 0) == 0 && line.find(instance) != std::string::npos) resolved = line;
  }
  ASSERT_FALSE(resolved.empty()) << "avahi never resolved " << instance;
  EXPECT_NE(resolved.find(";10.77.0.1;"), std::string::npos) << resolved;
  std::set<std::string> txt;
  const std::regex quoted("\"([^\"]*)\"");
  for (std::sregex_iterator it(resolved.begin(), resolved.end(), quoted), end; it != end; ++it) txt.insert((*it)[1]);
  EXPECT_EQ(txt, (std::set<std::string>{"uid=ua", "key=" + key_a, "v=1"})) << resolved;

  // A service avahi announces is found and dialed.
  const std::string announced = net_->run(
      c, bus + " timeout 25 avahi-publish-service avahi-peer _tallowin._tcp 4100 uid=uc key=" + std::string(64, 'e') +
             " v=1 >/dev/null 2>&1 & '" + LOCALCHAT_DISCOVERY_PROBE + "' listen 4100 20");
  EXPECT_EQ(announced, "dialed\n");
  program_a->call("local_chat_stop");
}

}  // namespace
}  // namespace tallowin::localchat
