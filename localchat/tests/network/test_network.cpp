/*
 * Builds a small network out of Linux network namespaces by running shell commands, mostly ip. One
 * namespace holds a bridge, and each host is a further namespace joined to it by a veth pair.
 * Namespace names start with the process id, so test processes running side by side do not
 * collide. A setup command that fails throws, while teardown ignores failures and carries on with
 * the rest.
 */
#include "localchat/tests/network/test_network.h"

#include <unistd.h>

#include <cstdio>
#include <stdexcept>

namespace tallowin::localchat::testing {
namespace {

void must(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string switch_name(const std::string& prefix) { return prefix + "sw"; }

}  // namespace

bool can_make_networks() {
  if (geteuid() != 0) return false;
  // Being root is not enough in some containers, so the answer comes from making a namespace and
  // deleting it again.
  const std::string probe = "tlw" + std::to_string(getpid()) + "-probe";
  if (std::system(("ip netns add " + probe + " >/dev/null 2>&1").c_str()) != 0) return false;
  std::system(("ip netns del " + probe).c_str());
  return true;
}

TestNetwork::TestNetwork() : prefix_("tlw" + std::to_string(getpid()) + "-") {
  // mkdtemp writes the chosen name over the X characters, so the pattern has to be a writable
  // array.
  char pattern[] = "/tmp/tallowin-net-XXXXXX";
  root_ = mkdtemp(pattern);
  const std::string sw = switch_name(prefix_);
  must("ip netns add " + sw);
  must("ip -n " + sw + " link add br0 type bridge && ip -n " + sw + " link set br0 up");
}

TestNetwork::~TestNetwork() {
  // The daemons stop first, because the stop command is given a folder that is removed further
  // down.
  for (const std::string& host : avahi_hosts_)
    std::system(("'" LOCALCHAT_AVAHI_HOST "' stop '" + folder(host).string() + "'").c_str());
  for (const std::string& host : hosts_) std::system(("ip netns del " + host).c_str());
  std::system(("ip netns del " + switch_name(prefix_)).c_str());
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

std::string TestNetwork::add_host() {
  // Numbers start at 1. In process 4711 the second host is "tlw4711-2", on bridge port p2 with
  // address 10.77.0.2.
  const int n = static_cast<int>(hosts_.size()) + 1;
  const std::string host = prefix_ + std::to_string(n);
  const std::string sw = switch_name(prefix_);
  const std::string port = "p" + std::to_string(n);
  must("ip netns add " + host);
  // Recorded before the remaining commands, which may throw, so that the destructor deletes this
  // namespace too.
  hosts_.push_back(host);
  must("ip -n " + sw + " link add " + port + " type veth peer name eth0 netns " + host);
  must("ip -n " + sw + " link set " + port + " master br0 up");
  must("ip -n " + host + " addr add 10.77.0." + std::to_string(n) + "/24 dev eth0");
  must("ip -n " + host + " link set eth0 up && ip -n " + host + " link set lo up && ip -n " + host +
       " link set lo multicast on");
  std::filesystem::create_directories(folder(host));
  return host;
}

std::vector<std::string> TestNetwork::launcher(const std::string& host) const { return {"ip", "netns", "exec", host}; }

std::filesystem::path TestNetwork::folder(const std::string& host) const { return root_ / host; }

std::map<std::string, std::string> TestNetwork::program_environment(const std::string& host) const {
  const auto home = folder(host);
  return {{"HOME", home.string()},
          {"XDG_DATA_HOME", (home / "data").string()},
          {"XDG_CONFIG_HOME", (home / "config").string()},
          {"XDG_RUNTIME_DIR", home.string()},
          {"TALLOWIN_LOCAL_CHAT_INTERFACES", "eth0"}};
}

std::string TestNetwork::run(const std::string& host, const std::string& command, int* status) const {
  // The command ends up between single quotes, so it must not contain one itself.
  const std::string line = "ip netns exec " + host + " sh -c '" + command + "' 2>&1";
  FILE* pipe = popen(line.c_str(), "r");
  std::string output;
  char chunk[4096];
  while (std::size_t got = std::fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
  // pclose gives a wait status, so a command that exits with 1 shows up here as 256, and 0 still
  // means success.
  const int code = pclose(pipe);
  if (status) *status = code;
  return output;
}

std::string TestNetwork::start_avahi(const std::string& host) {
  must("'" LOCALCHAT_AVAHI_HOST "' start " + host + " '" + folder(host).string() + "' avahi-" +
       std::to_string(avahi_hosts_.size() + 1) + "-" + std::to_string(getpid()));
  avahi_hosts_.push_back(host);
  return "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (folder(host) / "bus").string();
}

}  // namespace tallowin::localchat::testing
