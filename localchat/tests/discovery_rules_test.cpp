// What the responder answers and what the browser makes of responses.
#include <gtest/gtest.h>

#include "localchat/discovery/browse_cache.h"
#include "localchat/discovery/peer_discovery.h"
#include "localchat/discovery/responder_rules.h"

namespace tallowin::localchat::mdns {
namespace {

using namespace std::chrono_literals;

const ServiceRegistration kOwn{"tallowin-0123456789abcdef", 4242, {"uid=u1", "key=k", "v=1"}};
// The first octet sits in the highest byte: 0x0a000001 is 10.0.0.1.
const std::vector<std::uint32_t> kAddresses{0x0a000001};
const std::string kOwnService = "tallowin-0123456789abcdef._tallowin._tcp.local";
const std::string kOwnHost = "tallowin-0123456789abcdef.local";

dns::Message query(std::vector<dns::Question> questions) {
  dns::Message m;
  m.questions = std::move(questions);
  return m;
}

// Keeps order and repeats, so comparing the result also checks the order of the records.
std::vector<std::uint16_t> types(const std::vector<dns::Record>& records) {
  std::vector<std::uint16_t> out;
  for (const auto& r : records) out.push_back(r.type);
  return out;
}

TEST(Responder, AnswersWhatIsAskedWithTheRecordsThatGoWithIt) {
  struct Case {
    dns::Question question;
    std::vector<std::uint16_t> answers, additionals;
  };
  // The capitals in the first name check that names match whatever their case. A kAny question
  // moves SRV and TXT into the answers, which leaves only the address as an additional.
  const Case cases[] = {
      {{"_TALLOWIN._tcp.local", dns::kPtr}, {dns::kPtr}, {dns::kSrv, dns::kTxt, dns::kA}},
      {{kOwnService, dns::kSrv}, {dns::kSrv}, {dns::kA}},
      {{kOwnService, dns::kTxt}, {dns::kTxt}, {}},
      {{kOwnService, dns::kAny}, {dns::kSrv, dns::kTxt}, {dns::kA}},
      {{kOwnHost, dns::kA}, {dns::kA}, {}},
      {{"_services._dns-sd._udp.local", dns::kPtr}, {dns::kPtr}, {}},
  };
  for (const Case& c : cases) {
    auto answer = answer_query(query({c.question}), kOwn, kAddresses, false);
    ASSERT_TRUE(answer) << c.question.name;
    EXPECT_TRUE(answer->is_response());
    EXPECT_EQ(types(answer->answers), c.answers) << c.question.name;
    EXPECT_EQ(types(answer->additionals), c.additionals) << c.question.name;
  }
  // No answer at all is expected for another service type, for an IPv6 address of the own host,
  // and for another instance of the own service type.
  for (const dns::Question& other : {dns::Question{"_http._tcp.local", dns::kPtr}, dns::Question{kOwnHost, dns::kAaaa},
                                     dns::Question{"other._tallowin._tcp.local", dns::kSrv}})
    EXPECT_FALSE(answer_query(query({other}), kOwn, kAddresses, false)) << other.name;
}

TEST(Responder, KnownAnswersAndLegacyQueries) {
  dns::Message asked = query({{"_tallowin._tcp.local", dns::kPtr}});
  auto ptr = registration_records(kOwn, kAddresses)[0];
  // Half the full lifetime is the boundary: a known answer with exactly that much left silences
  // the responder, and one second less brings the answer back.
  ptr.ttl = kOtherRecordTtl / 2;
  asked.answers = {ptr};
  EXPECT_FALSE(answer_query(asked, kOwn, kAddresses, false)) << "the asker knows the answer";
  asked.answers[0].ttl = kOtherRecordTtl / 2 - 1;
  EXPECT_TRUE(answer_query(asked, kOwn, kAddresses, false)) << "the asker's copy is old";

  dns::Message legacy = query({{kOwnService, dns::kSrv}});
  // With the last argument true, the reply must suit a plain DNS client: it repeats the id 99 and
  // the question, and no answer may live longer than 10 seconds.
  legacy.id = 99;
  auto answer = answer_query(legacy, kOwn, kAddresses, true);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->id, 99);
  EXPECT_EQ(answer->questions.size(), 1u);
  for (const auto& r : answer->answers) EXPECT_LE(r.ttl, 10u);
}

TEST(Responder, ConflictsOnlyWithOtherDataForOwnNames) {
  EXPECT_FALSE(conflicts_with(announcement(kOwn, kAddresses), kOwn, kAddresses)) << "own echo";
  dns::Message other_port = announcement(kOwn, kAddresses);
  // Relies on the SRV record, the one that carries the port, standing second in the announcement.
  other_port.answers[1].port = 1;
  EXPECT_TRUE(conflicts_with(other_port, kOwn, kAddresses));
  // Our own announcement from another interface names an address of that
  // interface: still ours.
  EXPECT_FALSE(conflicts_with(announcement(kOwn, {0xc0a80001}), kOwn, {0x0a000001, 0xc0a80001}));
  // Both offer the same service type, but another instance name gives other service and host
  // names, so its different address is no conflict.
  ServiceRegistration someone_else = kOwn;
  someone_else.instance = "tallowin-ffffffffffffffff";
  EXPECT_FALSE(conflicts_with(announcement(someone_else, {0x0a000002}), kOwn, kAddresses));
}

// Time is passed into each cache call, so the tests step through hours without waiting; t0 is only
// the origin they count from.
class Cache : public ::testing::Test {
 protected:
  BrowseCache cache{std::string(kServiceType)};
  Clock::time_point t0 = Clock::now();
};

TEST_F(Cache, ResolvesAServiceAndReportsOnlyChanges) {
  // The addresses come unsorted and with one repeated; the resolved service must list each once,
  // in ascending order.
  cache.add_response(announcement(kOwn, {0x0a000002, 0x0a000001, 0x0a000002}), t0);
  auto first = cache.changes(t0);
  ASSERT_EQ(first.resolved.size(), 1u);
  const ResolvedService& service = first.resolved[0];
  EXPECT_EQ(service.full_name, kOwnService);
  EXPECT_EQ(service.port, 4242);
  EXPECT_EQ(service.txt, kOwn.txt);
  EXPECT_EQ(service.ipv4, (std::vector<std::array<std::uint8_t, 4>>{{10, 0, 0, 1}, {10, 0, 0, 2}}));
  EXPECT_TRUE(cache.changes(t0 + 1s).resolved.empty()) << "nothing changed";

  // Restarted on another port: the cache-flush SRV replaces the old one.
  ServiceRegistration restarted = kOwn;
  restarted.port = 5000;
  // The look at 7 s comes two seconds after this announcement, past the one second that multicast
  // DNS still leaves to flushed records.
  cache.add_response(announcement(restarted, {0x0a000001}), t0 + 5s);
  auto later = cache.changes(t0 + 7s);
  ASSERT_EQ(later.resolved.size(), 1u);
  EXPECT_EQ(later.resolved[0].port, 5000);
}

TEST_F(Cache, ServicesLeaveByGoodbyeOrExpiry) {
  cache.add_response(announcement(kOwn, kAddresses), t0);
  (void)cache.changes(t0);
  // The last argument turns the announcement into a goodbye. The service is still held at 2 s and
  // reported as removed at 3 s.
  cache.add_response(announcement(kOwn, kAddresses, true), t0 + 2s);
  EXPECT_TRUE(cache.changes(t0 + 2s).removed.empty()) << "a goodbye waits one second";
  EXPECT_EQ(cache.changes(t0 + 3s).removed, std::vector<std::string>{kOwnService});

  // Stored as of t0 again, so the lifetime counts from there: the service is still present one
  // second before kOtherRecordTtl and gone at exactly that age.
  cache.add_response(announcement(kOwn, kAddresses), t0);
  EXPECT_EQ(cache.changes(t0).resolved.size(), 1u);
  EXPECT_TRUE(cache.changes(t0 + std::chrono::seconds(kOtherRecordTtl) - 1s).removed.empty());
  EXPECT_EQ(cache.changes(t0 + std::chrono::seconds(kOtherRecordTtl)).removed.size(), 1u);
}

TEST_F(Cache, AsksForWhatIsMissingAndRefreshesAgeingRecords) {
  dns::Message ptr_only;
  ptr_only.flags = dns::kResponseFlags;
  // The PTR record alone names the service but gives no port or key, so nothing resolves yet and
  // the SRV and TXT records are asked for, in that order.
  ptr_only.answers = {registration_records(kOwn, kAddresses)[0]};
  cache.add_response(ptr_only, t0);
  EXPECT_TRUE(cache.changes(t0).resolved.empty());
  auto due = cache.questions_due(t0);
  ASSERT_EQ(due.size(), 2u);
  EXPECT_EQ(due[0].type, dns::kSrv);
  EXPECT_EQ(due[1].type, dns::kTxt);

  // Addresses arrive only for a host a service names.
  dns::Message stray;
  stray.flags = dns::kResponseFlags;
  stray.answers = {dns::a_record(kOwnHost, 0x0a000001, 120)};
  cache.add_response(stray, t0);
  dns::Message rest;
  rest.flags = dns::kResponseFlags;
  rest.answers = {registration_records(kOwn, kAddresses)[1], registration_records(kOwn, kAddresses)[2]};
  cache.add_response(rest, t0);
  // Shows that the stray address was not kept: once the SRV names the host, its address still has
  // to be asked for, and the service resolves with an empty list.
  EXPECT_EQ(cache.questions_due(t0).at(0).type, dns::kA);
  EXPECT_TRUE(cache.changes(t0).resolved.at(0).ipv4.empty());

  // Past 80% of the SRV's 120 s it is asked for again, once.
  cache.add_response(announcement(kOwn, kAddresses), t0);
  // 80% of 120 s is 96 s, so at 97 s the refresh is due; having been handed out here, it is not
  // due again at 98 s.
  auto refresh = cache.questions_due(t0 + 97s);
  ASSERT_FALSE(refresh.empty());
  EXPECT_EQ(refresh[0].type, dns::kSrv);
  EXPECT_TRUE(cache.questions_due(t0 + 98s).empty());
  // Mirrors the responder's half-lifetime rule: the PTR is offered as a known answer while fresh,
  // and no longer once more than half its lifetime has passed.
  EXPECT_EQ(cache.known_answers(t0 + 1s).size(), 1u);
  EXPECT_TRUE(cache.known_answers(t0 + std::chrono::seconds(kOtherRecordTtl / 2 + 1)).empty());
}

}  // namespace
}  // namespace tallowin::localchat::mdns

namespace tallowin::localchat {
namespace {

TEST(PeerDiscovery, ServicesOfferTheirKeyAndIpv4Addresses) {
  const asio::ip::tcp::endpoint address(asio::ip::make_address_v4("10.0.0.1"), 4242);
  struct Case {
    std::vector<std::string> txt;
    std::optional<std::string> key;
  };
  // The first entry named key decides, whatever its case. An empty value still makes an offer with
  // an empty key, while a bare "key" makes none, even with "key=late" after it. The name must
  // match whole, so "keys" does not count.
  const Case cases[] = {
      {{"uid=u1", "key=abc", "v=1"}, "abc"},  {{"KEY=abc"}, "abc"},
      {{"key=first", "key=second"}, "first"}, {{"key=", "v=1"}, ""},
      {{"key", "key=late"}, std::nullopt},    {{"uid=u1", "v=1"}, std::nullopt},
      {{"keys=abc"}, std::nullopt},
  };
  for (const Case& c : cases) {
    auto offer = dial_offer({"x._tallowin._tcp.local", c.txt, {address}});
    // Has to stop the test on a mismatch, because the comparison below reads *c.key whenever there
    // is an offer.
    ASSERT_EQ(offer.has_value(), c.key.has_value()) << c.txt.at(0);
    if (offer) {
      EXPECT_EQ(offer->key, *c.key);
      EXPECT_EQ(offer->addresses, std::vector{address});
    }
  }
}

}  // namespace
}  // namespace tallowin::localchat
