/*
 * Speaks multicast DNS over one UDP socket, publishing one registration and reporting the services
 * that other responders announce. Opening the engine scans the interfaces, binds the socket and
 * joins the group, and it must succeed before the engine runs. Running spawns three coroutines on
 * one strand: one reads packets, one probes for and announces the names, one ticks each second for
 * expiry, questions and new interfaces. Queries are answered once the names are announced, while
 * responses feed the browse cache, whose changes go out as events. Stopping is posted to the same
 * strand, so goodbyes leave before the socket closes.
 */
#include "localchat/discovery/mdns_discovery.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <set>
#include <sstream>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "localchat/discovery/browse_cache.h"

namespace tallowin::localchat {
namespace {

using asio::ip::udp;
using mdns::Clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr std::uint16_t kMdnsPort = 5353;
constexpr const char* kMdnsGroup = "224.0.0.251";
// Size of the receive buffer; recvmsg cuts a longer datagram to this length.
constexpr std::size_t kMaxPacket = 9000;
constexpr milliseconds kProbeSpacing{250};
constexpr int kProbes = 3;
constexpr seconds kAnnounceSpacing{1};
constexpr seconds kTick{1};
constexpr int kTicksPerInterfaceScan = 15;
constexpr seconds kLongestBrowseInterval{3600};

struct NetworkInterface {
  std::string name;
  std::vector<std::uint32_t> addresses;  // IPv4, host byte order
};
using Interfaces = std::map<unsigned, NetworkInterface>;  // by interface index

std::string system_text(int error) { return std::strerror(error); }

// The interfaces the settings allow, as they are now.
Result<Interfaces> scan_interfaces(const MdnsSettings& settings) {
  Interfaces found;
  // A named interface gets its entry before addresses are read, so it is joined even if it has no
  // IPv4 address yet. One unknown name fails the whole scan.
  for (const std::string& name : settings.interfaces) {
    const unsigned index = if_nametoindex(name.c_str());
    if (index == 0) return Failure{"There is no network interface named " + name + "."};
    found[index].name = name;
  }
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) return Failure{system_text(errno)};
  for (ifaddrs* item = list; item; item = item->ifa_next) {
    // getifaddrs lists one item per address, so an interface can appear several times, and
    // ifa_addr can be null.
    if (!item->ifa_addr || item->ifa_addr->sa_family != AF_INET || !(item->ifa_flags & IFF_UP)) continue;
    const unsigned index = if_nametoindex(item->ifa_name);
    // The multicast and loopback tests apply only to the automatic choice, so a loopback named in
    // the settings is accepted.
    if (settings.interfaces.empty()) {
      if (!(item->ifa_flags & IFF_MULTICAST) || (item->ifa_flags & IFF_LOOPBACK)) continue;
      found[index].name = item->ifa_name;
    } else if (!found.count(index)) {
      continue;
    }
    const auto* address = reinterpret_cast<const sockaddr_in*>(item->ifa_addr);
    found[index].addresses.push_back(ntohl(address->sin_addr.s_addr));
  }
  freeifaddrs(list);
  return found;
}

DiscoveredService to_discovered(const mdns::ResolvedService& service) {
  DiscoveredService out;
  out.full_name = service.full_name;
  out.txt = service.txt;
  for (const auto& bytes : service.ipv4) out.ipv4.emplace_back(asio::ip::address_v4(bytes), service.port);
  return out;
}

// Must be owned by a shared_ptr, since run() and stop() call shared_from_this(). The coroutines
// and the posted stop hold references, so the engine can outlive the MdnsDiscovery that created
// it.
class MdnsEngine : public std::enable_shared_from_this<MdnsEngine> {
 public:
  MdnsEngine(asio::io_context& io, MdnsSettings settings)
      : settings_(std::move(settings)),
        strand_(asio::make_strand(io)),
        socket_(strand_),
        cache_(std::string(mdns::kServiceType)),
        random_(std::random_device{}()) {}

  // Works on strand-only members straight from the calling thread, which holds only as long as
  // run() has not spawned anything.
  Status open(const mdns::ServiceRegistration& registration, DiscoveryEvents events) {
    auto interfaces = scan_interfaces(settings_);
    if (!interfaces) return Failure{interfaces.error()};
    asio::error_code error;
    socket_.open(udp::v4(), error);
    // Address reuse has to be set before bind, or the port could not be shared with another
    // responder. Each step is skipped once error is set, so the first failure is the one returned.
    if (!error) socket_.set_option(udp::socket::reuse_address(true), error);
    if (!error) socket_.bind(udp::endpoint(asio::ip::address_v4::any(), kMdnsPort), error);
    if (!error) socket_.set_option(asio::ip::multicast::hops(255), error);
    // Delivers our multicasts to sockets on this computer too, so instances on the same machine
    // can find each other. Our own packets come back as well.
    if (!error) socket_.set_option(asio::ip::multicast::enable_loopback(true), error);
    if (error) return Failure{error.message()};
    const int fd = socket_.native_handle();
    const int on = 1, off = 0;
    // Only the group joined by this socket, and the interface each packet
    // came in on.
    if (setsockopt(fd, IPPROTO_IP, IP_MULTICAST_ALL, &off, sizeof off) != 0 ||
        setsockopt(fd, IPPROTO_IP, IP_PKTINFO, &on, sizeof on) != 0)
      return Failure{system_text(errno)};
    // registration_ is still empty here, but announced_ is false, so join() sends nothing.
    if (auto joined = join(std::move(interfaces).value()); !joined) return joined;
    base_instance_ = registration.instance;
    registration_ = registration;
    events_ = std::move(events);
    return {};
  }

  // On a shared strand a coroutine gives way only at co_await, so code between two awaits sees the
  // flags and maps unchanged and needs no lock.
  void run() {
    auto self = shared_from_this();
    asio::co_spawn(strand_, self->receive_loop(), asio::detached);
    asio::co_spawn(strand_, self->claim_names(), asio::detached);
    asio::co_spawn(strand_, self->maintain(), asio::detached);
  }

  void stop() {
    asio::post(strand_, [self = shared_from_this()] {
      if (self->stopped_) return;
      self->stopped_ = true;
      // During probing there is nothing to withdraw yet. Goodbyes go before the close because
      // send() drops everything once the socket is closed.
      if (self->announced_) {
        for (const auto& [index, network] : self->interfaces_)
          self->send(mdns::announcement(self->registration_, network.addresses, true), index);
      }
      asio::error_code ignored;
      // Closing ends the pending wait in receive_loop(). The two timer loops see stopped_ when
      // their current pause is over, about a second later at the latest.
      self->socket_.close(ignored);
    });
  }

 private:
  // Joins the group on interfaces not joined yet; announces there when the
  // names are already ours.
  Status join(Interfaces found) {
    for (auto& [index, network] : found) {
      auto known = interfaces_.find(index);
      if (known != interfaces_.end()) {
        // Already a member here, so only the address list is replaced; later answers use the new
        // one.
        known->second.addresses = network.addresses;
        continue;
      }
      ip_mreqn request{};
      inet_pton(AF_INET, kMdnsGroup, &request.imr_multiaddr);
      request.imr_ifindex = static_cast<int>(index);
      // EADDRINUSE means the socket is already a member on this interface. Any other failure
      // leaves the index out of interfaces_, so a later scan tries it again.
      if (setsockopt(socket_.native_handle(), IPPROTO_IP, IP_ADD_MEMBERSHIP, &request, sizeof request) != 0 &&
          errno != EADDRINUSE)
        return Failure{system_text(errno)};
      interfaces_[index] = network;
      if (announced_) send(mdns::announcement(registration_, network.addresses), index);
    }
    return {};
  }

  void send(const dns::Message& message, unsigned index, std::optional<udp::endpoint> to = std::nullopt) {
    if (!socket_.is_open()) return;
    ip_mreqn outgoing{};
    outgoing.imr_ifindex = static_cast<int>(index);
    // The outgoing interface belongs to the socket, not to the packet, so it is set before each
    // send. The strand keeps another send from slipping in between.
    setsockopt(socket_.native_handle(), IPPROTO_IP, IP_MULTICAST_IF, &outgoing, sizeof outgoing);
    const Bytes packet = dns::encode_message(message);
    asio::error_code ignored;  // a lost packet is what multicast DNS expects
    socket_.send_to(asio::buffer(packet), to.value_or(udp::endpoint(asio::ip::make_address_v4(kMdnsGroup), kMdnsPort)),
                    0, ignored);
  }

  void send_everywhere(const dns::Message& message) {
    for (const auto& [index, network] : interfaces_) send(message, index);
  }

  // Merged over the interfaces so that the conflict check accepts any of our addresses as our own
  // data, whichever interface the response came in on.
  std::vector<std::uint32_t> all_addresses() const {
    std::vector<std::uint32_t> all;
    for (const auto& [index, network] : interfaces_)
      all.insert(all.end(), network.addresses.begin(), network.addresses.end());
    return all;
  }

  asio::awaitable<void> pause(Clock::duration length) {
    asio::steady_timer timer(strand_, length);
    asio::error_code ignored;
    // redirect_error keeps a wait error from being thrown into the loops; callers test stopped_
    // after resuming.
    co_await timer.async_wait(asio::redirect_error(asio::use_awaitable, ignored));
  }

  asio::awaitable<void> receive_loop() {
    auto self = shared_from_this();
    std::vector<std::uint8_t> buffer(kMaxPacket);
    while (!stopped_) {
      asio::error_code error;
      // Waits for readability without reading, because the arrival interface comes as control
      // data, which recvmsg below hands over.
      co_await socket_.async_wait(udp::socket::wait_read, asio::redirect_error(asio::use_awaitable, error));
      if (error || stopped_) co_return;
      // Empties the socket before waiting again: MSG_DONTWAIT makes recvmsg return -1 when nothing
      // is queued.
      for (;;) {
        sockaddr_in from{};
        iovec part{buffer.data(), buffer.size()};
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(in_pktinfo))];
        msghdr header{};
        header.msg_name = &from;
        header.msg_namelen = sizeof from;
        header.msg_iov = &part;
        header.msg_iovlen = 1;
        header.msg_control = control;
        header.msg_controllen = sizeof control;
        const ssize_t size = recvmsg(socket_.native_handle(), &header, MSG_DONTWAIT);
        if (size < 0) break;
        // Zero is no interface's index; it stands until an IP_PKTINFO item names the real one.
        unsigned index = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&header); c; c = CMSG_NXTHDR(&header, c))
          if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO)
            index = static_cast<unsigned>(reinterpret_cast<in_pktinfo*>(CMSG_DATA(c))->ipi_ifindex);
        const udp::endpoint sender(asio::ip::address_v4(ntohl(from.sin_addr.s_addr)), ntohs(from.sin_port));
        handle_packet({buffer.data(), static_cast<std::size_t>(size)}, index, sender);
      }
    }
  }

  void handle_packet(std::span<const std::uint8_t> packet, unsigned index, const udp::endpoint& sender) {
    auto network = interfaces_.find(index);
    if (network == interfaces_.end()) return;  // not an interface we use
    auto message = dns::parse_message(packet);
    if (!message) return;
    if (!message->is_response()) {
      // Until probing is over the names are not ours to answer for.
      if (!announced_) return;
      // A source port other than 5353 marks a plain resolver that does not listen to the group, so
      // its answer goes straight back to it. Other answers go to the group.
      const bool legacy = sender.port() != kMdnsPort;
      if (auto answer = mdns::answer_query(*message, registration_, network->second.addresses, legacy))
        send(*answer, index, legacy ? std::optional(sender) : std::nullopt);
      return;
    }
    // Raised only while probing; claim_names() sees it after its current pause.
    if (!announced_ && mdns::conflicts_with(*message, registration_, all_addresses())) conflict_ = true;
    cache_.add_response(*message, Clock::now());
    report_changes();
  }

  // Called after each response and on each tick, so a new service is reported at once and an
  // expiry within about a second. An empty handler is skipped because calling it would throw.
  void report_changes() {
    mdns::BrowseChanges changes = cache_.changes(Clock::now());
    for (const auto& service : changes.resolved)
      if (events_.resolved) events_.resolved(to_discovered(service));
    for (const auto& name : changes.removed)
      if (events_.removed) events_.removed(name);
  }

  // Probes for the names, taking the next free one after a conflict, then
  // announces them twice (RFC 6762 §8).
  asio::awaitable<void> claim_names() {
    auto self = shared_from_this();
    // The random delay keeps machines that start together from probing in step.
    co_await pause(milliseconds(std::uniform_int_distribution<int>(0, 250)(random_)));
    for (int attempt = 1; !stopped_; ++attempt) {
      // Three probes 250 ms apart, so an unopposed name takes 750 ms. The pause after the last
      // probe leaves time for an objection to it.
      for (int probe = 0; probe < kProbes && !stopped_ && !conflict_; ++probe) {
        for (const auto& [index, network] : interfaces_)
          send(mdns::probe_message(registration_, network.addresses), index);
        co_await pause(kProbeSpacing);
      }
      if (!conflict_) break;
      conflict_ = false;
      // The suffix goes on the base name, so suffixes do not pile up: after "x" come "x-2" and
      // then "x-3".
      registration_.instance = base_instance_ + "-" + std::to_string(attempt + 1);
    }
    // The loop also ends on stop(), which does not mean the name was won.
    if (stopped_) co_return;
    // Set before sending, so that queries arriving during the pause below are answered and
    // interfaces joined from now on are announced by join().
    announced_ = true;
    for (int round = 0; round < 2 && !stopped_; ++round) {
      for (const auto& [index, network] : interfaces_)
        send(mdns::announcement(registration_, network.addresses), index);
      if (round == 0) co_await pause(kAnnounceSpacing);
    }
  }

  // Every second: expiry, questions for what services lack, the browse
  // query on its backed-off schedule, and now and then new interfaces.
  asio::awaitable<void> maintain() {
    auto self = shared_from_this();
    auto browse_interval = seconds(1);
    auto next_browse = Clock::now();
    // Counting from 1 puts the first rescan at tick 15; open() has only just scanned.
    for (int tick = 1; !stopped_; ++tick) {
      const auto now = Clock::now();
      report_changes();
      dns::Message query;
      query.questions = cache_.questions_due(now);
      if (now >= next_browse) {
        query.questions.insert(query.questions.begin(), {std::string(mdns::kServiceType), dns::kPtr});
        // Listing what we already hold lets responders leave those records out of their replies.
        query.answers = cache_.known_answers(now);
        next_browse = now + browse_interval;
        // The gaps between browse queries run 1, 2, 4 and so on up to 2048 seconds, then stay at
        // 3600.
        browse_interval = std::min(browse_interval * 2, kLongestBrowseInterval);
      }
      if (!query.questions.empty()) send_everywhere(query);
      // Named interfaces are fixed in open(). A failed rescan or join is passed over, as the next
      // one follows 15 ticks later.
      if (tick % kTicksPerInterfaceScan == 0 && settings_.interfaces.empty()) {
        if (auto found = scan_interfaces(settings_)) (void)join(std::move(found).value());
      }
      co_await pause(kTick);
    }
  }

  const MdnsSettings settings_;
  // Declared before socket_, which is constructed from it.
  asio::strand<asio::io_context::executor_type> strand_;
  // Everything below: strand_ only.
  udp::socket socket_;
  Interfaces interfaces_;
  mdns::ServiceRegistration registration_;
  // The name first asked for; registration_.instance may carry a suffix after a conflict.
  std::string base_instance_;
  DiscoveryEvents events_;
  mdns::BrowseCache cache_;
  std::mt19937 random_;
  bool conflict_ = false;
  bool announced_ = false;
  bool stopped_ = false;
};

class MdnsDiscovery final : public ServiceDiscovery {
 public:
  MdnsDiscovery(asio::io_context& io, MdnsSettings settings)
      : engine_(std::make_shared<MdnsEngine>(io, std::move(settings))) {}
  // The goodbyes are only posted here, so the io_context has to keep running for them to go out.
  ~MdnsDiscovery() override { stop(); }

  Status start(const mdns::ServiceRegistration& registration, DiscoveryEvents events) override {
    if (auto opened = engine_->open(registration, std::move(events)); !opened) return opened;
    engine_->run();
    // Stays false when open() fails, which makes a later stop() do nothing.
    started_ = true;
    return {};
  }

  void stop() override {
    // The exchange lets one caller through when several threads stop at once.
    if (started_.exchange(false)) engine_->stop();
  }

 private:
  std::shared_ptr<MdnsEngine> engine_;
  std::atomic<bool> started_{false};
};

}  // namespace

MdnsSettings mdns_settings_from_environment() {
  MdnsSettings settings;
  const char* value = std::getenv("TALLOWIN_LOCAL_CHAT_INTERFACES");
  std::istringstream names(value ? value : "");
  for (std::string name; std::getline(names, name, ',');) {
    // " lo , veth0," yields "lo" and "veth0". For a name of spaces only, npos erases it whole;
    // then npos + 1 wraps to 0 and the second erase changes nothing.
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    if (!name.empty()) settings.interfaces.push_back(name);
  }
  return settings;
}

std::unique_ptr<ServiceDiscovery> make_mdns_discovery(asio::io_context& io, MdnsSettings settings) {
  return std::make_unique<MdnsDiscovery>(io, std::move(settings));
}

}  // namespace tallowin::localchat
