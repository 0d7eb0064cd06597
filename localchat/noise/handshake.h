// The Noise_XX_25519_ChaChaPoly_BLAKE2s handshake as a pure state machine:
// no sockets, no timers. The caller moves the messages.
//
//   XX:
//     -> e
//     <- e, ee, s, es
//     -> s, se
//
// Threads: one Handshake belongs to one session task.
// Errors: any failing step (a short or long message, a failed
// authentication, a zero DH result, a call out of turn) puts the handshake
// in the failed state for good; the caller closes the connection and tells
// the peer nothing. Every key it holds is wiped when it fails, finishes or
// goes.
#pragma once

#include <optional>
#include <span>

#include "core/result.h"
#include "core/types.h"
#include "localchat/noise/primitives.h"
#include "localchat/noise/symmetric_state.h"
#include "localchat/noise/transport.h"

namespace tallowin::localchat::noise {

enum class Role { kInitiator, kResponder };

struct HandshakeConfig {
  Role role = Role::kInitiator;
  KeyPair static_keypair;
  Bytes prologue;
  // Known-answer tests only: the ephemeral key this side uses instead of a
  // random one.
  std::optional<PrivateKey> fixed_ephemeral;
};

// What a completed handshake leaves behind.
struct HandshakeOutcome {
  Transport transport;
  PublicKey remote_static;
  HashValue handshake_hash;
};

class Handshake {
 public:
  // Named after the last event. The initiator goes Initial, CreatedFirst,
  // ConsumedSecond, Completed; the responder Initial, ConsumedFirst,
  // CreatedSecond, Completed.
  enum class State {
    kInitial,
    kCreatedFirst,
    kConsumedFirst,
    kCreatedSecond,
    kConsumedSecond,
    kCompleted,
    kFinished,
    kFailed,
  };

  // Fails only when a primitive fails.
  static Result<Handshake> create(HandshakeConfig config);

  // The next message of this side, carrying `payload`.
  Result<Bytes> write_message(std::span<const std::uint8_t> payload);
  // Consumes the peer's next message and gives its payload.
  Result<Bytes> read_message(std::span<const std::uint8_t> message);

  State state() const { return state_; }
  bool is_complete() const { return state_ == State::kCompleted; }
  // True when this side writes the next message.
  bool my_turn() const;

  // After the third message: the transport cipher states (split), the
  // peer's static key and the handshake hash. The handshake's own secrets
  // are wiped; it cannot be used again.
  Result<HandshakeOutcome> finish();

 private:
  explicit Handshake(HandshakeConfig config) : config_(std::move(config)) {}
  Result<Bytes> fail();
  bool take_ephemeral();

  HandshakeConfig config_;
  State state_ = State::kInitial;
  SymmetricState symmetric_;
  std::optional<KeyPair> ephemeral_;
  PublicKey remote_ephemeral_{};
  std::optional<PublicKey> remote_static_;
};

}  // namespace tallowin::localchat::noise
