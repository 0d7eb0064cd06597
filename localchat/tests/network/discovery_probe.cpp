// A stand-in for another computer in discovery tests.
//   discovery_probe listen <port> <seconds>
//     prints "dialed" when something connects to the port, "quiet" when the
//     time runs out first.
//   discovery_probe announce <interface> <instance> <port> <key> ipv4|ipv6 <seconds>
//     announces a service with that key and only an A (ipv4) or only an
//     AAAA (ipv6) address record, three times, then listens as above.
#include <arpa/inet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "localchat/discovery/dns_message.h"
#include "localchat/discovery/responder_rules.h"

namespace {

using namespace tallowin::localchat;

int listen_on(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  const int on = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    std::perror("listen");
    std::exit(2);
  }
  return fd;
}

int wait_for_dial(int fd, int seconds) {
  pollfd p{fd, POLLIN, 0};
  const bool dialed = poll(&p, 1, seconds * 1000) == 1;
  std::puts(dialed ? "dialed" : "quiet");
  return 0;
}

int announce(const char* interface, const std::string& instance, int port, const std::string& key, bool ipv6_only,
             int seconds) {
  const int listener = listen_on(port);
  mdns::ServiceRegistration registration{
      instance, static_cast<std::uint16_t>(port), {"uid=probe", "key=" + key, "v=1"}};
  dns::Message message =
      mdns::announcement(registration, ipv6_only ? std::vector<std::uint32_t>{} : std::vector<std::uint32_t>{0});
  if (ipv6_only) {
    dns::Record aaaa;
    aaaa.name = mdns::host_name(instance);
    aaaa.type = dns::kAaaa;
    aaaa.cache_flush = true;
    aaaa.ttl = 120;
    aaaa.data = {0xfd, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    message.answers.push_back(aaaa);
  }
  const int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ip_mreqn outgoing{};
  outgoing.imr_ifindex = static_cast<int>(if_nametoindex(interface));
  setsockopt(fd, IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing);
  sockaddr_in group{};
  group.sin_family = AF_INET;
  group.sin_port = htons(5353);
  inet_pton(AF_INET, "224.0.0.251", &group.sin_addr);
  connect(fd, reinterpret_cast<sockaddr*>(&group), sizeof group);
  if (!ipv6_only) {
    // The A record carries the interface's own address.
    sockaddr_in local{};
    socklen_t size = sizeof local;
    getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size);
    const std::uint32_t own = ntohl(local.sin_addr.s_addr);
    for (auto& record : message.answers)
      if (record.type == dns::kA) record.data = dns::a_record("", own, 0).data;
  }
  const auto packet = dns::encode_message(message);
  for (int i = 0; i < 3; ++i) {
    if (send(fd, packet.data(), packet.size(), 0) < 0) std::perror("send");
    usleep(300000);
  }
  return wait_for_dial(listener, seconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "listen" && argc == 4) return wait_for_dial(listen_on(std::atoi(argv[2])), std::atoi(argv[3]));
  if (mode == "announce" && argc == 8)
    return announce(argv[2], argv[3], std::atoi(argv[4]), argv[5], std::string(argv[6]) == "ipv6", std::atoi(argv[7]));
  std::fputs(
      "usage: discovery_probe listen <port> <seconds> | announce <interface> <instance> <port> <key> ipv4|ipv6 "
      "<seconds>\n",
      stderr);
  return 2;
}
