/*
 * Plays one end of a local chat connection in blocking steps and three layers: length-prefixed
 * messages on a loopback TCP socket, Noise encryption over them, and encoded frames inside. The
 * order is connect, handshake, then frames or texts, because transport_ is empty until the
 * handshake succeeds, and both send_text and read_frame need it. Socket failures come back as
 * false or nullopt, so the test decides what they mean.
 */
#include "localchat/tests/support/test_peer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>

#include "localchat/account_folder.h"
#include "localchat/noise/message_framing.h"
#include "localchat/session/session_settings.h"

namespace tallowin::localchat::testing {
namespace {

constexpr int kReceiveTimeoutSeconds = 5;

}  // namespace

TestPeer::TestPeer(std::optional<noise::KeyPair> keys)
    : keys_(keys ? *keys : *noise::generate_keypair()), key_text_(public_key_text(keys_.public_key)) {}

TestPeer::~TestPeer() {
  if (fd_ >= 0) ::close(fd_);
}

bool TestPeer::connect(std::uint16_t port) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  // Makes recv fail after five seconds of silence instead of blocking the test for good;
  // read_message reports that the same way as a closed connection.
  timeval timeout{kReceiveTimeoutSeconds, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
}

bool TestPeer::write_all(const Bytes& bytes) {
  for (std::size_t sent = 0; sent < bytes.size();) {
    // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns writing to a closed
    // connection into an error instead of a SIGPIPE that would end the test process.
    const ssize_t n = ::send(fd_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

std::optional<Bytes> TestPeer::read_message() {
  // TCP keeps no message boundaries, so the prefix or the body may arrive in pieces.
  auto read_exact = [this](std::uint8_t* out, std::size_t size) {
    for (std::size_t got = 0; got < size;) {
      const ssize_t n = ::recv(fd_, out + got, size - got, 0);
      if (n <= 0) return false;
      got += static_cast<std::size_t>(n);
    }
    return true;
  };
  std::array<std::uint8_t, noise::kLengthPrefixLen> prefix;
  if (!read_exact(prefix.data(), prefix.size())) return std::nullopt;
  Bytes message(noise::announced_length(prefix));
  if (!read_exact(message.data(), message.size())) return std::nullopt;
  return message;
}

bool TestPeer::handshake() {
  // Noise mixes the prologue into the handshake hash, so the handshake fails unless both sides use
  // the same bytes.
  const Bytes prologue(kHandshakePrologue.begin(), kHandshakePrologue.end());
  auto state = noise::Handshake::create({noise::Role::kInitiator, keys_, prologue, std::nullopt});
  if (!state) return false;
  auto first = state->write_message({});
  if (!first || !write_all(noise::frame_message(first.value()).value())) return false;
  auto second = read_message();
  if (!second || !state->read_message(*second)) return false;
  auto third = state->write_message({});
  if (!third || !write_all(noise::frame_message(third.value()).value())) return false;
  auto outcome = state->finish();
  if (!outcome) return false;
  transport_.emplace(std::move(outcome->transport));
  return true;
}

bool TestPeer::send_text(const std::string& text) {
  auto sealed = transport_->encrypt(Bytes(text.begin(), text.end()));
  return sealed && write_all(noise::frame_message(sealed.value()).value());
}

bool TestPeer::send_frame(const Frame& frame) { return send_text(encode_frame(frame)); }

bool TestPeer::send_raw(const Bytes& message) { return write_all(noise::frame_message(message).value()); }

std::optional<Frame> TestPeer::read_frame() {
  for (;;) {
    auto message = read_message();
    if (!message) return std::nullopt;
    // Each message is decrypted in turn, even if its text is then skipped, because decryption
    // advances the Noise receive nonce.
    auto plain = transport_->decrypt(*message);
    if (!plain) return std::nullopt;
    auto frame = decode_frame({reinterpret_cast<const char*>(plain->data()), plain->size()});
    if (frame) return frame;
  }
}

bool TestPeer::closed_by_other_side(int limit_ms) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
  std::array<std::uint8_t, 4096> sink;
  while (std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd_, POLLIN, 0};
    // Short waits let the loop recheck the deadline, so a quiet connection overruns the limit by
    // about 50 ms at most.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd_, sink.data(), sink.size(), 0);
    if (n <= 0) return true;  // end of stream or reset
  }
  return false;
}

}  // namespace tallowin::localchat::testing
