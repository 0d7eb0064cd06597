// libFuzzer target: the multicast DNS message parser and what reads its
// output. Any packet either is refused or parses to a message whose
// encoding parses again and encodes to the same bytes; the responder and
// the browse cache take every parsed message without fault.
#include <chrono>
#include <cstddef>
#include <cstdint>

#include "localchat/discovery/browse_cache.h"
#include "localchat/discovery/dns_message.h"
#include "localchat/discovery/responder_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tallowin::localchat;
  const auto message = dns::parse_message({data, size});
  if (!message) return 0;
  const auto encoded = dns::encode_message(*message);
  const auto again = dns::parse_message(encoded);
  if (!again || dns::encode_message(*again) != encoded) __builtin_trap();

  const mdns::ServiceRegistration registration{"tallowin-0123456789abcdef", 4242, {"v=1"}};
  (void)mdns::answer_query(*message, registration, {0x7f000001}, false);
  (void)mdns::conflicts_with(*message, registration, {0x7f000001});
  mdns::BrowseCache cache{std::string(mdns::kServiceType)};
  const auto now = mdns::Clock::now();
  cache.add_response(*message, now);
  (void)cache.changes(now);
  (void)cache.questions_due(now + std::chrono::hours(2));
  (void)cache.known_answers(now);
  (void)cache.changes(now + std::chrono::hours(2));
  return 0;
}
