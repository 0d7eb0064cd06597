/*
 * Builds the records of one registration and derives the messages sent for it: probes,
 * announcements, goodbyes and answers. They start from the same record list, whose order the
 * answering and conflict code relies on. Nothing is kept between calls; the caller passes the
 * registration and addresses each time, so a renamed instance takes effect with the next call.
 */
#include "localchat/discovery/responder_rules.h"

#include <algorithm>

namespace tallowin::localchat::mdns {
namespace {

constexpr std::uint32_t kLegacyUnicastTtl = 10;

bool contains(const std::vector<dns::Record>& records, const dns::Record& record) {
  return std::any_of(records.begin(), records.end(), [&](const dns::Record& r) { return r.same_record(record); });
}

void add_once(std::vector<dns::Record>& records, const dns::Record& record) {
  if (!contains(records, record)) records.push_back(record);
}

bool asks_for(const dns::Question& question, std::string_view name, std::uint16_t type) {
  return (question.type == type || question.type == dns::kAny) && dns::same_name(question.name, name);
}

// The asker already holds the record with at least half its lifetime left.
bool known_to_asker(const dns::Message& query, const dns::Record& record) {
  return std::any_of(query.answers.begin(), query.answers.end(), [&](const dns::Record& known) {
    // For a TTL of 4500 a copy with 2250 or more left suppresses the answer, while one with 2249
    // does not.
    return known.same_record(record) && known.ttl >= record.ttl / 2;
  });
}

}  // namespace

std::string service_name(std::string_view instance) { return std::string(instance) + "." + std::string(kServiceType); }

std::string host_name(std::string_view instance) { return std::string(instance) + ".local"; }

std::vector<dns::Record> registration_records(const ServiceRegistration& registration,
                                              const std::vector<std::uint32_t>& addresses, bool goodbye) {
  const std::string service = service_name(registration.instance);
  const std::string host = host_name(registration.instance);
  const auto ttl = [&](std::uint32_t normal) { return goodbye ? 0u : normal; };
  // The order is fixed: answer_query() reads PTR, SRV and TXT at indexes 0 to 2 and takes the rest
  // as A records, and conflicts_with() reads the SRV at 1.
  std::vector<dns::Record> records = {
      dns::ptr_record(std::string(kServiceType), service, ttl(kOtherRecordTtl)),
      dns::srv_record(service, host, registration.port, ttl(kHostRecordTtl)),
      dns::txt_record(service, registration.txt, ttl(kOtherRecordTtl)),
  };
  for (std::uint32_t address : addresses) records.push_back(dns::a_record(host, address, ttl(kHostRecordTtl)));
  return records;
}

dns::Message probe_message(const ServiceRegistration& registration, const std::vector<std::uint32_t>& addresses) {
  dns::Message probe;
  probe.questions = {{service_name(registration.instance), dns::kAny, true},
                     {host_name(registration.instance), dns::kAny, true}};
  // The PTR is left out because its name is the service type, which many instances share; a probe
  // claims names meant for one owner.
  for (dns::Record& record : registration_records(registration, addresses))
    if (record.type != dns::kPtr) probe.authorities.push_back(std::move(record));
  return probe;
}

dns::Message announcement(const ServiceRegistration& registration, const std::vector<std::uint32_t>& addresses,
                          bool goodbye) {
  dns::Message message;
  message.flags = dns::kResponseFlags;
  message.answers = registration_records(registration, addresses, goodbye);
  // A goodbye leaves this record out, since other instances may still offer the service type.
  if (!goodbye) {
    message.answers.push_back(
        dns::ptr_record(std::string(kServiceEnumeration), std::string(kServiceType), kOtherRecordTtl));
  }
  return message;
}

std::optional<dns::Message> answer_query(const dns::Message& query, const ServiceRegistration& registration,
                                         const std::vector<std::uint32_t>& addresses, bool legacy_unicast) {
  if (query.is_response()) return std::nullopt;
  const std::vector<dns::Record> own = registration_records(registration, addresses);
  const dns::Record& ptr = own[0];
  const dns::Record& srv = own[1];
  const dns::Record& txt = own[2];
  // Empty when the interface has no addresses; the three records before it are still there.
  const std::vector<dns::Record> a_records(own.begin() + 3, own.end());
  const dns::Record enumeration =
      dns::ptr_record(std::string(kServiceEnumeration), std::string(kServiceType), kOtherRecordTtl);

  std::vector<dns::Record> answers, additionals;
  for (const dns::Question& question : query.questions) {
    if (asks_for(question, kServiceEnumeration, dns::kPtr)) add_once(answers, enumeration);
    // A browser will next need the port, text and addresses, so they travel along as additionals
    // and save it further queries.
    if (asks_for(question, kServiceType, dns::kPtr)) {
      add_once(answers, ptr);
      for (const dns::Record& extra : {srv, txt}) add_once(additionals, extra);
      for (const dns::Record& a : a_records) add_once(additionals, a);
    }
    // The tests are independent, so a query of type ANY for the service name collects both SRV and
    // TXT.
    if (asks_for(question, srv.name, dns::kSrv)) {
      add_once(answers, srv);
      for (const dns::Record& a : a_records) add_once(additionals, a);
    }
    if (asks_for(question, txt.name, dns::kTxt)) add_once(answers, txt);
    for (const dns::Record& a : a_records)
      if (asks_for(question, a.name, dns::kA)) add_once(answers, a);
  }
  // Runs before the emptiness test, so additionals alone never cause a response.
  std::erase_if(answers, [&](const dns::Record& r) { return known_to_asker(query, r); });
  if (answers.empty()) return std::nullopt;
  // A query for both PTR and SRV puts the SRV in both lists; here it is dropped from the
  // additionals.
  std::erase_if(additionals, [&](const dns::Record& r) { return contains(answers, r); });

  dns::Message response;
  response.flags = dns::kResponseFlags;
  response.answers = std::move(answers);
  response.additionals = std::move(additionals);
  // A plain resolver matches the reply by id and question. The cache-flush bit has no meaning in
  // ordinary DNS, so it is cleared, and a TTL of 120 or 4500 becomes 10.
  if (legacy_unicast) {
    response.id = query.id;
    response.questions = query.questions;
    for (auto* section : {&response.answers, &response.additionals})
      for (dns::Record& record : *section) {
        record.ttl = std::min(record.ttl, kLegacyUnicastTtl);
        record.cache_flush = false;
      }
  }
  return response;
}

bool conflicts_with(const dns::Message& response, const ServiceRegistration& registration,
                    const std::vector<std::uint32_t>& addresses) {
  if (!response.is_response()) return false;
  const std::vector<dns::Record> own = registration_records(registration, addresses);
  for (const auto* section : {&response.answers, &response.additionals}) {
    for (const dns::Record& record : *section) {
      // TTL 0 withdraws a record, so it claims nothing, and PTR records are shared between hosts.
      if (record.ttl == 0 || record.type == dns::kPtr) continue;
      const bool ours_by_name =
          dns::same_name(record.name, own[1].name) || dns::same_name(record.name, host_name(registration.instance));
      // Our name with our own data is no conflict, for example an A record with an address from
      // the list. The same name with another address is one.
      if (ours_by_name && !contains(own, record)) return true;
    }
  }
  return false;
}

}  // namespace tallowin::localchat::mdns
