/*
 * Checks the DNS message codec from both ends. One test encodes a Message holding several record
 * kinds and compares what parse_message makes of the bytes with the original. The others build
 * packets by hand, because a pointer at a chosen offset or a broken length has to be placed byte
 * by byte. header() supplies the twelve fixed bytes and append() and append_text() add to them in
 * wire order, so a name added first after the header starts at offset 12. The malformed packets
 * need only be refused; which error comes back is not checked.
 */
#include "localchat/discovery/dns_message.h"

#include <gtest/gtest.h>

namespace tallowin::localchat::dns {
namespace {

// Flags go out high byte first, so 0x8400 becomes 0x84, 0x00. The two counts fill just their low
// byte, which limits them to 255; the id and the last two section counts stay zero.
Bytes header(std::uint16_t flags, std::uint16_t questions, std::uint16_t answers) {
  return {0,
          0,
          static_cast<std::uint8_t>(flags >> 8),
          static_cast<std::uint8_t>(flags),
          0,
          static_cast<std::uint8_t>(questions),
          0,
          static_cast<std::uint8_t>(answers),
          0,
          0,
          0,
          0};
}

void append(Bytes& out, std::initializer_list<int> bytes) {
  for (int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
}

// Writes the length byte and the text but no end of name: the caller must follow the last label
// with a zero byte or a pointer.
void append_text(Bytes& out, std::string_view label) {
  out.push_back(static_cast<std::uint8_t>(label.size()));
  out.insert(out.end(), label.begin(), label.end());
}

TEST(DnsMessage, EveryRecordKindSurvivesEncodingAndParsing) {
  Message message;
  message.id = 7;
  message.flags = kResponseFlags;
  message.questions = {{"_tallowin._tcp.local", kPtr, true}};
  message.answers = {ptr_record("_tallowin._tcp.local", "A\\.b._tallowin._tcp.local", 4500),
                     srv_record("A\\.b._tallowin._tcp.local", "host.local", 4242, 120),
                     txt_record("A\\.b._tallowin._tcp.local", {"uid=u1", "key=ab", "v=1"}, 4500)};
  // The address is a number in host order; 0x0a000001 must come back below as the bytes 10, 0, 0,
  // 1.
  message.additionals = {a_record("host.local", 0x0a000001, 120)};
  Record aaaa;
  aaaa.name = "host.local";
  aaaa.type = kAaaa;
  aaaa.data = Bytes(16, 0xfe);
  aaaa.ttl = 120;
  message.additionals.push_back(aaaa);

  auto parsed = parse_message(encode_message(message));
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->id, 7);
  EXPECT_TRUE(parsed->is_response());
  ASSERT_EQ(parsed->questions.size(), 1u);
  EXPECT_TRUE(parsed->questions[0].unicast_response);
  ASSERT_EQ(parsed->answers.size(), 3u);
  ASSERT_EQ(parsed->additionals.size(), 2u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(parsed->answers[i].same_record(message.answers[i])) << i;
    EXPECT_EQ(parsed->answers[i].ttl, message.answers[i].ttl);
    EXPECT_EQ(parsed->answers[i].cache_flush, message.answers[i].cache_flush);
  }
  // The dot inside the first label stays one label on the wire.
  EXPECT_EQ(parsed->answers[0].target, "A\\.b._tallowin._tcp.local");
  EXPECT_EQ(parsed->answers[1].port, 4242);
  EXPECT_EQ(parsed->additionals[0].data, (Bytes{10, 0, 0, 1}));
  EXPECT_TRUE(parsed->additionals[1].same_record(aaaa));
}

TEST(DnsMessage, FollowsCompressionPointersBackwards) {
  // A response whose PTR target reuses the owner name: the target is the
  // label "svc" followed by a pointer to offset 12 (the owner name).
  Bytes packet = header(0x8400, 0, 1);
  append_text(packet, "_tallowin");
  append_text(packet, "_tcp");
  append_text(packet, "local");
  // The first zero ends the owner name. Then come type 12 (PTR), class 1, the TTL 0x1194 = 4500
  // and the data length 6: one length byte, the three letters of "svc" and the two bytes of the
  // pointer.
  append(packet, {0, 0, 12, 0, 1, 0, 0, 0x11, 0x94, 0, 6});
  append_text(packet, "svc");
  append(packet, {0xC0, 12});
  auto parsed = parse_message(packet);
  ASSERT_TRUE(parsed.ok()) << parsed.error();
  EXPECT_EQ(parsed->answers.at(0).name, "_tallowin._tcp.local");
  EXPECT_EQ(parsed->answers.at(0).target, "svc._tallowin._tcp.local");
  EXPECT_EQ(parsed->answers.at(0).ttl, 4500u);
}

TEST(DnsMessage, RefusesMalformedPackets) {
  struct Case {
    const char* what;
    Bytes packet;
  };
  auto with_question = [](std::initializer_list<int> name) {
    Bytes p = header(0, 1, 0);
    append(p, name);
    append(p, {0, 12, 0, 1});
    return p;
  };
  // The stated data length matches the bytes given, so a refusal has to come from looking inside
  // the record data, not from running off the packet. The owner name is the single label "a".
  auto with_answer = [](std::uint16_t type, std::initializer_list<int> rdata) {
    Bytes p = header(0x8400, 0, 1);
    append(p, {1, 'a', 0, 0, static_cast<int>(type), 0, 1, 0, 0, 0, 10, 0, static_cast<int>(rdata.size())});
    append(p, rdata);
    return p;
  };
  // Five labels of 63 bytes, each of legal length by itself, make 5 * 64 + 1 = 321 bytes with the
  // closing zero, so just the total breaks the limit.
  Bytes long_name = header(0, 1, 0);
  for (int i = 0; i < 5; ++i) {
    long_name.push_back(63);
    long_name.insert(long_name.end(), 63, 'x');
  }
  append(long_name, {0, 0, 12, 0, 1});
  Bytes too_many = header(0x8400, 0, 200);

  // Question names start at offset 12, so a pointer to 12 there leads back to itself and one to 20
  // leads ahead. In 0x40 the top two bits are 01, which is neither a plain label (00) nor a
  // pointer (11).
  const Case cases[] = {
      {"shorter than a header", Bytes(11, 0)},
      {"label running past the end", with_question({5, 'a', 'b'})},
      {"pointer to itself", with_question({0xC0, 12})},
      {"pointer forwards", with_question({0xC0, 20, 0, 0})},
      {"reserved label type", with_question({0x40, 0})},
      {"name longer than 255 bytes", long_name},
      {"address of five bytes", with_answer(kA, {1, 2, 3, 4, 5})},
      {"text string past its record", with_answer(kTxt, {9, 'a'})},
      {"service record cut short", with_answer(kSrv, {0, 0, 0})},
      {"more records claimed than bytes", too_many},
  };
  for (const Case& c : cases) EXPECT_FALSE(parse_message(c.packet).ok()) << c.what;
}

}  // namespace
}  // namespace tallowin::localchat::dns
