/*
 * Runs both roles of the XX exchange as one state machine, where the current state alone selects
 * which message is written or read. Each step works on a copy of the symmetric state and stores it
 * back only when the whole message has succeeded. Errors end in one function that wipes the
 * secrets, so a failed handshake cannot be resumed. After the third message the caller must go
 * straight to the final split, because any further read or write counts as out of turn and
 * destroys the result.
 */
#include "localchat/noise/handshake.h"

#include <algorithm>

namespace tallowin::localchat::noise {
namespace {

constexpr const char* kHandshakeFailed = "The secure handshake failed.";

void append(Bytes& out, std::span<const std::uint8_t> bytes) { out.insert(out.end(), bytes.begin(), bytes.end()); }

// Does no bounds check: the caller must have made sure that kDhLen bytes follow `offset`.
PublicKey key_at(std::span<const std::uint8_t> message, std::size_t offset) {
  PublicKey key;
  std::copy_n(message.begin() + static_cast<std::ptrdiff_t>(offset), kDhLen, key.begin());
  return key;
}

// MixKey(DH(private, public)) with the shared secret wiped at once.
bool mix_dh(SymmetricState& symmetric, const PrivateKey& private_key, const PublicKey& public_key) {
  Secret<kDhLen> shared;
  return dh(private_key, public_key, shared) && symmetric.mix_key(shared.span());
}

}  // namespace

Result<Handshake> Handshake::create(HandshakeConfig config) {
  Handshake handshake(std::move(config));
  // Initialize(): h from the protocol name, then MixHash(prologue). XX has
  // no pre-message keys.
  if (!handshake.symmetric_.initialize(kProtocolName) || !handshake.symmetric_.mix_hash(handshake.config_.prologue)) {
    return Failure{kHandshakeFailed};
  }
  return handshake;
}

bool Handshake::my_turn() const {
  if (config_.role == Role::kInitiator) {
    return state_ == State::kInitial || state_ == State::kConsumedSecond;
  }
  return state_ == State::kConsumedFirst;
}

// Returns the same error whatever went wrong, so the caller cannot tell a bad tag from a bad
// length. The Result<Bytes> type lets the message functions return it directly.
Result<Bytes> Handshake::fail() {
  state_ = State::kFailed;
  symmetric_ = SymmetricState();
  ephemeral_.reset();
  config_.static_keypair.private_key.wipe();
  return Failure{kHandshakeFailed};
}

bool Handshake::take_ephemeral() {
  if (config_.fixed_ephemeral) {
    ephemeral_ = keypair_from_private(config_.fixed_ephemeral->span());
    // A fixed key serves once; dropping it here also wipes this second copy.
    config_.fixed_ephemeral.reset();
  } else {
    ephemeral_ = generate_keypair();
  }
  return ephemeral_.has_value();
}

Result<Bytes> Handshake::write_message(std::span<const std::uint8_t> payload) {
  if (!my_turn()) return fail();
  // All mixing goes into the copy, and `symmetric_` changes only at the end.
  SymmetricState next = symmetric_;
  Bytes out;
  Bytes sealed;

  if (state_ == State::kInitial) {
    // -> e
    if (!take_ephemeral()) return fail();
    append(out, ephemeral_->public_key);  // e
    if (!next.mix_hash(ephemeral_->public_key)) return fail();
  } else if (state_ == State::kConsumedFirst) {
    // <- e, ee, s, es
    if (!take_ephemeral()) return fail();
    append(out, ephemeral_->public_key);  // e
    if (!next.mix_hash(ephemeral_->public_key)) return fail();
    // This first DH result gives the symmetric state its first key, so the static key that follows
    // is sent encrypted.
    if (!mix_dh(next, ephemeral_->private_key, remote_ephemeral_)) return fail();          // ee
    if (!next.encrypt_and_hash(config_.static_keypair.public_key, sealed)) return fail();  // s
    append(out, sealed);
    // The token names the initiator's key first: es pairs the initiator's ephemeral with the
    // responder's static, which here is our own.
    if (!mix_dh(next, config_.static_keypair.private_key, remote_ephemeral_)) return fail();  // es
  } else {
    // -> s, se
    if (!next.encrypt_and_hash(config_.static_keypair.public_key, sealed)) return fail();  // s
    append(out, sealed);
    if (!mix_dh(next, config_.static_keypair.private_key, remote_ephemeral_)) return fail();  // se
  }

  // The payload comes last, so its tag also covers the keys mixed into the hash before it. In the
  // first message no key exists yet and the payload travels in the clear.
  if (!next.encrypt_and_hash(payload, sealed)) return fail();
  append(out, sealed);
  // The limit counts keys and tags too: in the second message 96 of the 65535 bytes are overhead,
  // which leaves 65439 for the payload.
  if (out.size() > kMaxMessageLen) return fail();

  symmetric_ = next;
  state_ = state_ == State::kInitial         ? State::kCreatedFirst
           : state_ == State::kConsumedFirst ? State::kCreatedSecond
                                             : State::kCompleted;
  return out;
}

Result<Bytes> Handshake::read_message(std::span<const std::uint8_t> message) {
  const bool expected = config_.role == Role::kInitiator
                            ? state_ == State::kCreatedFirst
                            : (state_ == State::kInitial || state_ == State::kCreatedSecond);
  // The length limits below are checked before any fixed offset is read.
  if (!expected || message.size() > kMaxMessageLen) return fail();
  SymmetricState next = symmetric_;
  Bytes payload;
  std::size_t offset = 0;

  if (state_ == State::kInitial) {
    // -> e
    if (message.size() < kFirstMessageMinLen) return fail();
    remote_ephemeral_ = key_at(message, 0);  // e
    if (!next.mix_hash(remote_ephemeral_)) return fail();
    offset = kDhLen;
  } else if (state_ == State::kCreatedFirst) {
    // <- e, ee, s, es
    if (message.size() < kSecondMessageMinLen) return fail();
    remote_ephemeral_ = key_at(message, 0);  // e
    if (!next.mix_hash(remote_ephemeral_)) return fail();
    if (!mix_dh(next, ephemeral_->private_key, remote_ephemeral_)) return fail();  // ee
    Bytes remote_static;
    // Bytes 32 to 79 hold the sealed static key: 48 bytes that open to the 32 that key_at reads.
    if (!next.decrypt_and_hash(message.subspan(kDhLen, kEncryptedKeyLen), remote_static)) {
      return fail();  // s
    }
    remote_static_ = key_at(remote_static, 0);
    // Mirrors the writer's es with the other half of each pair, so both sides mix in the same
    // secret. The order of the mixes must match the writer's, or the next tag fails.
    if (!mix_dh(next, ephemeral_->private_key, *remote_static_)) return fail();  // es
    offset = kDhLen + kEncryptedKeyLen;
  } else {
    // -> s, se
    if (message.size() < kThirdMessageMinLen) return fail();
    Bytes remote_static;
    if (!next.decrypt_and_hash(message.subspan(0, kEncryptedKeyLen), remote_static)) {
      return fail();  // s
    }
    remote_static_ = key_at(remote_static, 0);
    if (!mix_dh(next, ephemeral_->private_key, *remote_static_)) return fail();  // se
    offset = kEncryptedKeyLen;
  }

  // What remains is the payload. A second message of the minimum 96 bytes leaves 16 here, the bare
  // tag of an empty payload.
  if (!next.decrypt_and_hash(message.subspan(offset), payload)) return fail();

  symmetric_ = next;
  state_ = state_ == State::kInitial        ? State::kConsumedFirst
           : state_ == State::kCreatedFirst ? State::kConsumedSecond
                                            : State::kCompleted;
  return payload;
}

Result<HandshakeOutcome> Handshake::finish() {
  // Calling this too early is also final: it fails the handshake instead of waiting for
  // completion.
  if (state_ != State::kCompleted || !remote_static_) return Failure{fail().error()};
  CipherState initiator_to_responder, responder_to_initiator;
  if (!symmetric_.split(initiator_to_responder, responder_to_initiator)) {
    return Failure{fail().error()};
  }
  const bool initiator = config_.role == Role::kInitiator;
  // Both sides split into the same two states in the same order, so the responder passes them
  // swapped. The outcome must be built before the wipe below, which resets the hash and the keys.
  HandshakeOutcome outcome{initiator ? Transport(initiator_to_responder, responder_to_initiator)
                                     : Transport(responder_to_initiator, initiator_to_responder),
                           *remote_static_, symmetric_.handshake_hash()};
  // Clear the handshake state now that the session keys exist.
  static_cast<void>(fail());
  // Overrides the failed state that the wipe has just set.
  state_ = State::kFinished;
  return outcome;
}

}  // namespace tallowin::localchat::noise
