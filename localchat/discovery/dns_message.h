// DNS messages as multicast DNS uses them (RFC 1035 wire format with the
// mDNS meanings of the class field's top bit, RFC 6762 §10.2 and §5.4).
//
// Names are kept without the final dot ("_tallowin._tcp.local") and are
// compared ignoring ASCII case. Decoding follows compression pointers but
// only backwards, so a hostile packet cannot loop; encoding writes every
// name in full, which every receiver accepts.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/types.h"

namespace tallowin::localchat::dns {

enum RecordType : std::uint16_t {
  kA = 1,
  kPtr = 12,
  kTxt = 16,
  kAaaa = 28,
  kSrv = 33,
  kAny = 255,
};

inline constexpr std::uint16_t kClassIn = 1;
inline constexpr std::uint16_t kResponseFlags = 0x8400;  // QR and AA

struct Question {
  std::string name;
  std::uint16_t type = kAny;
  bool unicast_response = false;  // the QU bit
};

struct Record {
  std::string name;
  std::uint16_t type = 0;
  std::uint16_t record_class = kClassIn;
  bool cache_flush = false;  // the record is the whole set of its name and type
  std::uint32_t ttl = 0;     // seconds; 0 withdraws the record (a goodbye)

  std::string target;                // PTR: the name pointed to; SRV: the host
  std::uint16_t priority = 0;        // SRV
  std::uint16_t weight = 0;          // SRV
  std::uint16_t port = 0;            // SRV
  std::vector<std::string> strings;  // TXT, each at most 255 bytes
  Bytes data;                        // A and AAAA: the address; other types: as read

  // Same name, type and class, and the same data: one record in two copies.
  bool same_record(const Record& other) const;
};

struct Message {
  std::uint16_t id = 0;
  std::uint16_t flags = 0;
  std::vector<Question> questions;
  std::vector<Record> answers;
  std::vector<Record> authorities;
  std::vector<Record> additionals;

  bool is_response() const { return (flags & 0x8000) != 0; }
};

Result<Message> parse_message(std::span<const std::uint8_t> packet);
Bytes encode_message(const Message& message);

bool same_name(std::string_view a, std::string_view b);
std::string lower_name(std::string_view name);

// Record builders for the records this program publishes.
Record ptr_record(std::string name, std::string target, std::uint32_t ttl);
Record srv_record(std::string name, std::string host, std::uint16_t port, std::uint32_t ttl);
Record txt_record(std::string name, std::vector<std::string> strings, std::uint32_t ttl);
Record a_record(std::string name, std::uint32_t address_host_order, std::uint32_t ttl);

}  // namespace tallowin::localchat::dns
