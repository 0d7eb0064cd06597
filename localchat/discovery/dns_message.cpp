/*
 * Translates between DNS wire bytes and the Message and Record structs. parse_message() checks the
 * header, then moves one Reader through questions, answers, authorities and additionals in wire
 * order; the first read that fails rejects the whole message. encode_message() does the reverse
 * through a Writer that appends to one buffer, and write_record() fills in each data length once
 * the data is written. Both sides share one text form for names, with dots between labels and
 * backslash escapes inside them, so a decoded name encodes back to the same labels.
 */
#include "localchat/discovery/dns_message.h"

#include <algorithm>

namespace tallowin::localchat::dns {
namespace {

constexpr std::size_t kHeaderSize = 12;
// Counted as on the wire: each label's length byte and the final zero byte are included.
constexpr std::size_t kMaxNameLength = 255;
constexpr std::size_t kMaxLabelLength = 63;
// The flag bit of the class field: unicast response in a question, cache flush in a record.
constexpr std::uint16_t kTopBit = 0x8000;

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A cursor over a packet it does not own; the bytes must outlive it. Each read checks the bounds
// first and returns false when bytes run short. The position is not restored in every such case,
// so a caller has to give up after a failure.
class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> packet) : packet_(packet) {}

  bool u8(std::uint8_t& out) {
    if (at_ + 1 > packet_.size()) return false;
    out = packet_[at_++];
    return true;
  }
  bool u16(std::uint16_t& out) {
    if (at_ + 2 > packet_.size()) return false;
    // Network byte order: the bytes 0x01 0x2C give 300.
    out = static_cast<std::uint16_t>(packet_[at_] << 8 | packet_[at_ + 1]);
    at_ += 2;
    return true;
  }
  bool u32(std::uint32_t& out) {
    std::uint16_t high = 0, low = 0;
    if (!u16(high) || !u16(low)) return false;
    out = static_cast<std::uint32_t>(high) << 16 | low;
    return true;
  }
  bool bytes(std::size_t count, Bytes& out) {
    if (at_ + count > packet_.size()) return false;
    out.assign(packet_.begin() + at_, packet_.begin() + at_ + count);
    at_ += count;
    return true;
  }

  // A name at the current position. Labels are joined with dots; a dot or
  // backslash inside a label is escaped with a backslash. A compression
  // pointer must point before the place it was read from, so every jump
  // moves backwards and the walk ends.
  bool name(std::string& out) {
    out.clear();
    // The walk uses its own position, because after a jump it reads earlier parts of the packet
    // while at_ must end up just behind the name's bytes here.
    std::size_t position = at_;
    std::size_t wire_length = 0;
    bool jumped = false;
    for (;;) {
      if (position >= packet_.size()) return false;
      const std::uint8_t length = packet_[position];
      // Both top bits set mark a two-byte pointer whose other 14 bits are an offset from the
      // packet start: 0xC0 0x0C points to byte 12, the first after the header.
      if ((length & 0xC0) == 0xC0) {
        if (position + 2 > packet_.size()) return false;
        const std::size_t target = (length & 0x3F) << 8 | packet_[position + 1];
        // Only the first pointer ends the name at this place; later ones are read elsewhere and
        // must not move the cursor.
        if (!jumped) at_ = position + 2;
        if (target >= position) return false;
        jumped = true;
        position = target;
        continue;
      }
      if ((length & 0xC0) != 0) return false;  // reserved label types
      // Counted across jumps, so labels that lead forward into the same pointer again use up the
      // limit and the walk stops. "abc.local" counts 4 + 6 + 1 = 11.
      wire_length += length + 1;
      if (wire_length > kMaxNameLength) return false;
      if (length == 0) {
        if (!jumped) at_ = position + 1;
        return true;
      }
      if (position + 1 + length > packet_.size()) return false;
      if (!out.empty()) out += '.';
      for (std::size_t i = 0; i < length; ++i) {
        const char c = static_cast<char>(packet_[position + 1 + i]);
        // Without the escape, the single label "a.b" would read the same as the two labels "a" and
        // "b".
        if (c == '.' || c == '\\') out += '\\';
        out += c;
      }
      position += 1 + length;
    }
  }

  std::size_t at() const { return at_; }
  void seek(std::size_t at) { at_ = at; }

 private:
  std::span<const std::uint8_t> packet_;
  std::size_t at_ = 0;
};

bool read_question(Reader& in, Question& out) {
  std::uint16_t question_class = 0;
  if (!in.name(out.name) || !in.u16(out.type) || !in.u16(question_class)) return false;
  out.unicast_response = (question_class & kTopBit) != 0;
  return true;
}

bool read_record(Reader& in, Record& out) {
  std::uint16_t record_class = 0, length = 0;
  if (!in.name(out.name) || !in.u16(out.type) || !in.u16(record_class) || !in.u32(out.ttl) || !in.u16(length))
    return false;
  out.cache_flush = (record_class & kTopBit) != 0;
  out.record_class = record_class & ~kTopBit;
  const std::size_t start = in.at();
  // The declared end of the record's data. Names are read without regard to it, so the comparison
  // after the switch catches data that is shorter or longer than declared.
  const std::size_t end = start + length;
  switch (out.type) {
    case kPtr:
      if (!in.name(out.target)) return false;
      break;
    case kSrv:
      if (!in.u16(out.priority) || !in.u16(out.weight) || !in.u16(out.port) || !in.name(out.target)) return false;
      break;
    case kTxt:
      while (in.at() < end) {
        std::uint8_t size = 0;
        Bytes text;
        // Checked against the record's end, not just the packet's, so a string cannot run into the
        // next record.
        if (!in.u8(size) || in.at() + size > end || !in.bytes(size, text)) return false;
        // Empty strings are dropped, so a TXT record of one zero byte yields an empty list, which
        // write_record turns back into that byte.
        if (size > 0) out.strings.emplace_back(text.begin(), text.end());
      }
      break;
    case kA:
    case kAaaa:
      // The length is fixed by the type, so later code can rely on 4 or 16 bytes in a parsed
      // address.
      if (length != (out.type == kA ? 4 : 16) || !in.bytes(length, out.data)) return false;
      break;
    default:
      if (!in.bytes(length, out.data)) return false;
      break;
  }
  if (in.at() != end) return false;
  return true;
}

// Appends to one growing buffer, most significant byte first. take() moves the buffer out, so it
// comes last.
class Writer {
 public:
  void u8(std::uint8_t value) { out_.push_back(value); }
  void u16(std::uint16_t value) {
    out_.push_back(static_cast<std::uint8_t>(value >> 8));
    out_.push_back(static_cast<std::uint8_t>(value));
  }
  void u32(std::uint32_t value) {
    u16(static_cast<std::uint16_t>(value >> 16));
    u16(static_cast<std::uint16_t>(value));
  }
  void bytes(const void* data, std::size_t size) {
    const auto* p = static_cast<const std::uint8_t*>(data);
    out_.insert(out_.end(), p, p + size);
  }
  // Splits at dots that are not escaped; over-long labels are cut.
  void name(std::string_view name) {
    std::string label;
    auto flush = [&] {
      // Empty labels are skipped because a zero length byte would end the name early; a trailing
      // dot therefore changes nothing.
      if (label.empty()) return;
      // A length of 64 or more would set the top bits that mark pointers and reserved labels.
      if (label.size() > kMaxLabelLength) label.resize(kMaxLabelLength);
      u8(static_cast<std::uint8_t>(label.size()));
      bytes(label.data(), label.size());
      label.clear();
    };
    for (std::size_t i = 0; i < name.size(); ++i) {
      // The escaped character is taken literally: "a\.b.local" becomes a 3-byte label "a.b" and a
      // 5-byte label "local". A backslash at the very end stands for itself.
      if (name[i] == '\\' && i + 1 < name.size()) {
        label += name[++i];
      } else if (name[i] == '.') {
        flush();
      } else {
        label += name[i];
      }
    }
    flush();
    u8(0);
  }
  std::size_t size() const { return out_.size(); }
  void patch_u16(std::size_t at, std::uint16_t value) {
    out_[at] = static_cast<std::uint8_t>(value >> 8);
    out_[at + 1] = static_cast<std::uint8_t>(value);
  }
  Bytes take() { return std::move(out_); }

 private:
  Bytes out_;
};

void write_record(Writer& out, const Record& record) {
  out.name(record.name);
  out.u16(record.type);
  out.u16(static_cast<std::uint16_t>(record.record_class | (record.cache_flush ? kTopBit : 0)));
  out.u32(record.ttl);
  // The data length is known only after the data is written, so two zero bytes hold its place
  // until the patch below.
  const std::size_t length_at = out.size();
  out.u16(0);
  switch (record.type) {
    case kPtr:
      out.name(record.target);
      break;
    case kSrv:
      out.u16(record.priority);
      out.u16(record.weight);
      out.u16(record.port);
      out.name(record.target);
      break;
    case kTxt:
      if (record.strings.empty()) out.u8(0);  // an empty TXT record holds one empty string
      for (const std::string& text : record.strings) {
        // One length byte precedes each string, so anything past 255 bytes is cut.
        const std::size_t size = std::min<std::size_t>(text.size(), 255);
        out.u8(static_cast<std::uint8_t>(size));
        out.bytes(text.data(), size);
      }
      break;
    default:
      out.bytes(record.data.data(), record.data.size());
      break;
  }
  // The 2 is the length field itself: an A record ends 6 bytes after length_at, giving 4.
  out.patch_u16(length_at, static_cast<std::uint16_t>(out.size() - length_at - 2));
}

}  // namespace

bool same_name(std::string_view a, std::string_view b) {
  // The size check comes first because std::equal takes b's length on trust.
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

std::string lower_name(std::string_view name) {
  std::string out(name);
  for (char& c : out) c = lower(c);
  return out;
}

bool Record::same_record(const Record& other) const {
  // TTL and the cache-flush bit are left out on purpose of matching: a refresh or a goodbye must
  // be recognised as the record already held.
  return type == other.type && record_class == other.record_class && same_name(name, other.name) &&
         same_name(target, other.target) && priority == other.priority && weight == other.weight &&
         port == other.port && strings == other.strings && data == other.data;
}

Result<Message> parse_message(std::span<const std::uint8_t> packet) {
  static const Failure kMalformed{"The DNS message is malformed."};
  if (packet.size() < kHeaderSize) return kMalformed;
  Reader in(packet);
  Message message;
  std::uint16_t counts[4] = {};
  // The header size was checked above, so these six reads cannot fail and their results are not
  // tested.
  in.u16(message.id);
  in.u16(message.flags);
  for (auto& count : counts) in.u16(count);
  // A question takes at least 5 bytes and a record at least 11, which bounds
  // what a count may claim before anything is allocated for it.
  if (counts[0] > (packet.size() - in.at()) / 5) return kMalformed;
  message.questions.resize(counts[0]);
  for (Question& question : message.questions)
    if (!read_question(in, question)) return kMalformed;
  std::vector<Record>* sections[3] = {&message.answers, &message.authorities, &message.additionals};
  for (int s = 0; s < 3; ++s) {
    // Measured again for each section from the bytes still unread: with 48 left, at most 4 records
    // may be claimed.
    if (counts[s + 1] > (packet.size() - in.at()) / 11) return kMalformed;
    sections[s]->resize(counts[s + 1]);
    for (Record& record : *sections[s])
      if (!read_record(in, record)) return kMalformed;
  }
  return message;
}

Bytes encode_message(const Message& message) {
  Writer out;
  out.u16(message.id);
  out.u16(message.flags);
  // The counts precede all sections, and their order must match the order the sections are written
  // in below.
  out.u16(static_cast<std::uint16_t>(message.questions.size()));
  out.u16(static_cast<std::uint16_t>(message.answers.size()));
  out.u16(static_cast<std::uint16_t>(message.authorities.size()));
  out.u16(static_cast<std::uint16_t>(message.additionals.size()));
  for (const Question& question : message.questions) {
    out.name(question.name);
    out.u16(question.type);
    out.u16(static_cast<std::uint16_t>(kClassIn | (question.unicast_response ? kTopBit : 0)));
  }
  for (const auto* section : {&message.answers, &message.authorities, &message.additionals})
    for (const Record& record : *section) write_record(out, record);
  return out.take();
}

Record ptr_record(std::string name, std::string target, std::uint32_t ttl) {
  Record record;
  record.name = std::move(name);
  record.type = kPtr;
  // cache_flush stays false here, unlike in the other builders: several hosts can hold PTR records
  // under one service type, and a flush would expire the others' entries in a receiver's cache.
  record.target = std::move(target);
  record.ttl = ttl;
  return record;
}

Record srv_record(std::string name, std::string host, std::uint16_t port, std::uint32_t ttl) {
  Record record;
  record.name = std::move(name);
  record.type = kSrv;
  record.cache_flush = true;
  record.target = std::move(host);
  record.port = port;
  record.ttl = ttl;
  return record;
}

Record txt_record(std::string name, std::vector<std::string> strings, std::uint32_t ttl) {
  Record record;
  record.name = std::move(name);
  record.type = kTxt;
  record.cache_flush = true;
  record.strings = std::move(strings);
  record.ttl = ttl;
  return record;
}

Record a_record(std::string name, std::uint32_t address_host_order, std::uint32_t ttl) {
  Record record;
  record.name = std::move(name);
  record.type = kA;
  record.cache_flush = true;
  // Stored most significant byte first, as on the wire: 0x01020304 becomes 1, 2, 3, 4.
  record.data = {static_cast<std::uint8_t>(address_host_order >> 24),
                 static_cast<std::uint8_t>(address_host_order >> 16),
                 static_cast<std::uint8_t>(address_host_order >> 8), static_cast<std::uint8_t>(address_host_order)};
  record.ttl = ttl;
  return record;
}

}  // namespace tallowin::localchat::dns
