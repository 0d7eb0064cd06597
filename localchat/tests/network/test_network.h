// Hosts for network tests: network namespaces joined by a bridge in a
// namespace of their own, with addresses that exist only inside. Nothing
// here touches the machine's own interfaces; everything is removed when
// the network is destroyed.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace tallowin::localchat::testing {

// Whether this process may make network namespaces (root, and a system
// that allows them).
bool can_make_networks();

class TestNetwork {
 public:
  TestNetwork();
  ~TestNetwork();
  TestNetwork(const TestNetwork&) = delete;
  TestNetwork& operator=(const TestNetwork&) = delete;

  // A new host with "eth0" on the bridge (10.77.0.<n>/24) and the loopback
  // up; gives its namespace name.
  std::string add_host();
  // The command prefix that runs a program inside the host.
  std::vector<std::string> launcher(const std::string& host) const;
  // A folder of the host's own, removed with the network.
  std::filesystem::path folder(const std::string& host) const;
  // The environment of a program run inside the host: user folders of its
  // own in the host's folder, local chat announcing and browsing on eth0.
  std::map<std::string, std::string> program_environment(const std::string& host) const;

  // Runs a shell command inside the host; gives its output, and its exit
  // status through `status`.
  std::string run(const std::string& host, const std::string& command, int* status = nullptr) const;

  // Starts an avahi-daemon with its own system bus in the host; gives the
  // environment assignment that points its clients at that bus.
  std::string start_avahi(const std::string& host);

 private:
  std::string prefix_;
  std::filesystem::path root_;
  std::vector<std::string> hosts_;
  std::vector<std::string> avahi_hosts_;
};

}  // namespace tallowin::localchat::testing
