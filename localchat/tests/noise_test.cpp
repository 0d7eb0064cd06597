/*
 * Tests the Noise XX handshake and the transport that follows it, first against fixed vectors and
 * then with freshly generated keys. Both sides live in one process, and the test carries each
 * message from the writer to the reader by hand. Three messages alternate, starting with the
 * initiator; then finish() on each side gives an outcome holding the transport, the handshake hash
 * and the other side's static key. The later tests break one step at a time and check that it is
 * refused.
 */
#include "localchat/noise/handshake.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "localchat/tests/hex.h"

namespace tallowin::localchat::noise {
namespace {

using testing::from_hex;
using testing::to_hex;

// The span has a fixed length and is built from a bare pointer, so the hex must decode to at least
// kDhLen bytes.
PrivateKey private_key(const std::string& hex) {
  const Bytes bytes = from_hex(hex);
  return PrivateKey(std::span<const std::uint8_t, kDhLen>(bytes.data(), kDhLen));
}

// The public half is computed from the private one, so the vectors need to supply only private
// keys.
KeyPair key_pair(const std::string& private_hex) {
  auto pair = keypair_from_private(private_key(private_hex).span());
  EXPECT_TRUE(pair.has_value());
  return *pair;
}

// Both sides of one handshake, stepped by the test.
struct Pair {
  Handshake initiator;
  Handshake responder;
};

// The prologues are separate so that a test can make the two sides disagree. The vector test
// passes fixed ephemeral keys, without which the messages could not match the expected bytes; the
// other tests leave them out.
Pair make_pair(const KeyPair& init_static, const KeyPair& resp_static, const Bytes& init_prologue,
               const Bytes& resp_prologue, std::optional<PrivateKey> init_e = std::nullopt,
               std::optional<PrivateKey> resp_e = std::nullopt) {
  auto i = Handshake::create({Role::kInitiator, init_static, init_prologue, init_e});
  auto r = Handshake::create({Role::kResponder, resp_static, resp_prologue, resp_e});
  EXPECT_TRUE(i.ok() && r.ok());
  return {std::move(i).value(), std::move(r).value()};
}

// From the published vectors in tests/data (see its README for sources):
// the plain XX entries 0, 2 and 3, byte for byte, through the handshake
// hash and the transport messages.
TEST(NoiseVectors, PlainXXEntriesReproduceByteForByte) {
  std::ifstream file(std::string(LOCALCHAT_TEST_DATA) + "/noise_xx_25519_chachapoly_blake2s.json");
  ASSERT_TRUE(file) << "vector file missing";
  const auto vectors = nlohmann::json::parse(file)["vectors"];
  struct Entry {
    std::size_t index;
    std::string handshake_hash;
  };
  // The expected hashes of entries 0 and 2 come from the file, while that of entry 3 is written
  // out here.
  const Entry entries[] = {
      {0, vectors[0]["handshake_hash"]},
      {2, vectors[2]["handshake_hash"]},
      {3, "e527fe840452eccf5f21342929d2fbb5135c9ae6e66ce677388ae87943d67e5f"},
  };
  for (const Entry& entry : entries) {
    SCOPED_TRACE("vector " + std::to_string(entry.index));
    const auto& v = vectors[entry.index];
    // Entries carry the protocol name under one of two keys. Checking it first keeps a vector for
    // another cipher suite from failing later with a confusing byte mismatch.
    const std::string name = v.contains("protocol_name") ? v["protocol_name"] : v["name"];
    ASSERT_EQ(name, kProtocolName);

    Pair pair =
        make_pair(key_pair(v["init_static"]), key_pair(v["resp_static"]),
                  from_hex(v["init_prologue"].get<std::string>()), from_hex(v["resp_prologue"].get<std::string>()),
                  private_key(v["init_ephemeral"]), private_key(v["resp_ephemeral"]));
    // Empty until the third message has been handled; the transport messages from n = 3 on rely on
    // both being set.
    std::optional<HandshakeOutcome> init_done, resp_done;
    const auto& messages = v["messages"];
    for (std::size_t n = 0; n < messages.size(); ++n) {
      SCOPED_TRACE("message " + std::to_string(n));
      const Bytes payload = from_hex(messages[n]["payload"].get<std::string>());
      const std::string expected = messages[n]["ciphertext"];
      // The alternation runs on past the handshake: messages 0 and 2 come from the initiator, 1
      // from the responder, and so the first transport message, 3, is again the responder's.
      const bool from_initiator = n % 2 == 0;
      Bytes sent, received;
      if (n < 3) {
        Handshake& writer = from_initiator ? pair.initiator : pair.responder;
        Handshake& reader = from_initiator ? pair.responder : pair.initiator;
        auto w = writer.write_message(payload);
        ASSERT_TRUE(w.ok());
        sent = w.value();
        auto r = reader.read_message(sent);
        ASSERT_TRUE(r.ok());
        received = r.value();
        if (n == 2) {
          // Both sides can finish only now, after the third message has been written by one and
          // read by the other.
          auto i = pair.initiator.finish();
          auto r2 = pair.responder.finish();
          ASSERT_TRUE(i.ok() && r2.ok());
          init_done.emplace(std::move(i).value());
          resp_done.emplace(std::move(r2).value());
          // Equal hashes show that both sides saw the same exchange. Neither side was given the
          // other's static key in make_pair, so each must have learned it from the messages.
          EXPECT_EQ(to_hex(init_done->handshake_hash), entry.handshake_hash);
          EXPECT_EQ(init_done->handshake_hash, resp_done->handshake_hash);
          EXPECT_EQ(init_done->remote_static, key_pair(v["resp_static"]).public_key);
          EXPECT_EQ(resp_done->remote_static, key_pair(v["init_static"]).public_key);
        }
      } else {
        // Each direction counts its own nonces, so the messages must pass through in the listed
        // order to give the expected ciphertext.
        Transport& writer = from_initiator ? init_done->transport : resp_done->transport;
        Transport& reader = from_initiator ? resp_done->transport : init_done->transport;
        auto w = writer.encrypt(payload);
        ASSERT_TRUE(w.ok());
        sent = w.value();
        auto r = reader.decrypt(sent);
        ASSERT_TRUE(r.ok());
        received = r.value();
      }
      EXPECT_EQ(to_hex(sent), expected);
      EXPECT_EQ(received, payload);
    }
  }
}

// Checks key derivation by itself, so that an error there can be told apart from one in the
// handshake.
TEST(NoiseVectors, DerivedStaticKeysOfEntryZero) {
  EXPECT_EQ(to_hex(key_pair("e61ef9919cde45dd5f82166404bd08e38bceb5dfdfded0a34c8df7ed542214d1").public_key),
            "6bc3822a2aa7f4e6981d6538692b3cdf3e6df9eea6ed269eb41d93c22757b75a");
}

// GoogleTest builds a new fixture for each test, so the keys differ every time and no test may
// depend on their values.
class NoiseHandshake : public ::testing::Test {
 protected:
  KeyPair alice_ = *generate_keypair();
  KeyPair bob_ = *generate_keypair();
  Bytes prologue_ = {'p', 'r', 'o'};
};

TEST_F(NoiseHandshake, RandomKeysCompleteAndCarryTrafficBothWays) {
  Pair pair = make_pair(alice_, bob_, prologue_, prologue_);
  EXPECT_TRUE(pair.initiator.my_turn());
  EXPECT_FALSE(pair.responder.my_turn());
  const Bytes m1 = pair.initiator.write_message({}).value();
  EXPECT_EQ(m1.size(), kFirstMessageMinLen);
  ASSERT_TRUE(pair.responder.read_message(m1).ok());
  const Bytes m2 = pair.responder.write_message({}).value();
  // With empty payloads each message has its smallest size. Here that is a 32-byte ephemeral key,
  // a 32-byte static key with its 16-byte tag, and a 16-byte tag for the empty payload: 96 bytes.
  EXPECT_EQ(m2.size(), kSecondMessageMinLen);
  ASSERT_TRUE(pair.initiator.read_message(m2).ok());
  const Bytes m3 = pair.initiator.write_message({}).value();
  EXPECT_EQ(m3.size(), kThirdMessageMinLen);
  ASSERT_TRUE(pair.responder.read_message(m3).ok());

  auto a = pair.initiator.finish();
  auto b = pair.responder.finish();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a->remote_static, bob_.public_key);
  EXPECT_EQ(b->remote_static, alice_.public_key);
  EXPECT_FALSE(pair.initiator.finish().ok()) << "a finished handshake cannot be used again";

  const Bytes hello = {'h', 'i'};
  // Repeating the exchange makes the nonces of both directions advance past their first value.
  for (int round = 0; round < 3; ++round) {
    EXPECT_EQ(b->transport.decrypt(a->transport.encrypt(hello).value()).value(), hello);
    EXPECT_EQ(a->transport.decrypt(b->transport.encrypt(hello).value()).value(), hello);
  }
}

TEST_F(NoiseHandshake, FailuresEndTheHandshake) {
  struct Case {
    const char* what;
    // A case returns false if an earlier step fails, so a handshake that breaks too soon does not
    // pass as the expected failure.
    std::function<bool(Pair&)> run;  // true when the handshake failed where expected
  };
  const Case cases[] = {
      {"different prologues: the initiator cannot read the response",
       [&](Pair&) {
         // Builds its own pair because the prologues must differ. The first message has no
         // encrypted part, so the responder reads it without noticing; the mismatch shows at the
         // first tag, in the second message.
         Pair p = make_pair(alice_, bob_, prologue_, Bytes{'x'});
         const Bytes m1 = p.initiator.write_message({}).value();
         if (!p.responder.read_message(m1).ok()) return false;
         return !p.initiator.read_message(p.responder.write_message({}).value()).ok();
       }},
      {"responder writes first", [](Pair& p) { return !p.responder.write_message({}).ok(); }},
      {"initiator reads first", [](Pair& p) { return !p.initiator.read_message(Bytes(kFirstMessageMinLen)).ok(); }},
      {"first message shorter than a key", [](Pair& p) { return !p.responder.read_message(Bytes(kDhLen - 1)).ok(); }},
      {"second message one byte short",
       [](Pair& p) {
         const Bytes m1 = p.initiator.write_message({}).value();
         if (!p.responder.read_message(m1).ok()) return false;
         Bytes m2 = p.responder.write_message({}).value();
         m2.pop_back();
         return !p.initiator.read_message(m2).ok();
       }},
      {"tampered encrypted static key",
       [](Pair& p) {
         const Bytes m1 = p.initiator.write_message({}).value();
         if (!p.responder.read_message(m1).ok()) return false;
         Bytes m2 = p.responder.write_message({}).value();
         // The message starts with the ephemeral key in the clear, kDhLen bytes long, so this
         // offset lands inside the encrypted static key behind it.
         m2[kDhLen + 3] ^= 1;
         return !p.initiator.read_message(m2).ok();
       }},
      {"an all-zero ephemeral key gives a zero DH result",
       [](Pair& p) {
         // Reading the first message involves no DH, so it succeeds; the refusal comes when the
         // responder computes one for its reply.
         if (!p.responder.read_message(Bytes(kDhLen, 0)).ok()) return false;
         return !p.responder.write_message({}).ok();
       }},
      {"payload that makes the message longer than 65535 bytes",
       [](Pair& p) { return !p.initiator.write_message(Bytes(kMaxMessageLen)).ok(); }},
  };
  // Each case gets a fresh pair, since a failed handshake cannot serve the next one.
  for (const Case& c : cases) {
    Pair pair = make_pair(alice_, bob_, prologue_, prologue_);
    EXPECT_TRUE(c.run(pair)) << c.what;
  }
  // A failed handshake stays failed.
  Pair pair = make_pair(alice_, bob_, prologue_, prologue_);
  // One byte is too short for a first message. The valid message sent afterwards must be refused
  // as well.
  ASSERT_FALSE(pair.responder.read_message(Bytes(1)).ok());
  EXPECT_EQ(pair.responder.state(), Handshake::State::kFailed);
  EXPECT_FALSE(pair.responder.read_message(pair.initiator.write_message({}).value()).ok());
}

TEST_F(NoiseHandshake, TransportRejectsTamperingReplayAndOversizedPlaintext) {
  Pair pair = make_pair(alice_, bob_, prologue_, prologue_);
  ASSERT_TRUE(pair.responder.read_message(pair.initiator.write_message({}).value()).ok());
  ASSERT_TRUE(pair.initiator.read_message(pair.responder.write_message({}).value()).ok());
  ASSERT_TRUE(pair.responder.read_message(pair.initiator.write_message({}).value()).ok());
  auto a = std::move(pair.initiator.finish()).value();
  auto b = std::move(pair.responder.finish()).value();

  const Bytes first = a.transport.encrypt(Bytes{'1'}).value();
  Bytes tampered = first;
  // The tag ends the message, so this flips one bit of the tag and leaves the ciphertext before it
  // alone.
  tampered.back() ^= 0x80;
  // The order matters. The tampered copy fails and leaves the receiver's nonce where it was, so
  // the genuine message still decrypts; that success moves the nonce on, and the same bytes then
  // fail as a replay.
  EXPECT_FALSE(b.transport.decrypt(tampered).ok());
  EXPECT_TRUE(b.transport.decrypt(first).ok()) << "a failed message does not use up a nonce";
  EXPECT_FALSE(b.transport.decrypt(first).ok()) << "a replayed message fails";
  EXPECT_FALSE(b.transport.decrypt(Bytes(kTagLen - 1)).ok());

  // Tests both sides of the limit: the longest plaintext is accepted and one byte more is refused.
  EXPECT_TRUE(a.transport.encrypt(Bytes(kMaxPlaintextLen)).ok());
  EXPECT_FALSE(a.transport.encrypt(Bytes(kMaxPlaintextLen + 1)).ok());
}

}  // namespace
}  // namespace tallowin::localchat::noise
