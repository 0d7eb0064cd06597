#include "localchat/session/connection.h"

#include <array>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <variant>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <asio/experimental/awaitable_operators.hpp>
#include <asio/read.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "localchat/instance.h"
#include "localchat/messaging/messaging.h"
#include "localchat/noise/message_framing.h"
#include "localchat/session/deadline.h"
#include "localchat/session/incoming.h"
#include "localchat/text_rules.h"

// Error style of this file: socket operations throw (use_awaitable), and
// each coroutine catches once at its top and ends normally. The racing
// operator `||` of this Asio waits for the first operand that succeeds, so
// none of its operands may throw.

namespace tallowin::localchat {
namespace {

using asio::use_awaitable;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;
using Clock = std::chrono::steady_clock;

// How much one read takes from the socket, and how much one write gives it:
// small frames go out together, file chunks one at a time (a write may go
// over by one message).
constexpr std::size_t kReadBytes = 64 * 1024;
constexpr std::size_t kWriteBytes = 32 * 1024;
// What the kernel may hold for a session: bytes received that the program
// has not read yet (the system doubles this for its bookkeeping), and bytes
// written that it has not sent yet.
constexpr int kReceiveBufferBytes = 128 * 1024;
constexpr int kUnsentBytes = 32 * 1024;

std::span<const std::uint8_t> as_bytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

std::string_view as_text(const Bytes& bytes) { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }

asio::awaitable<Bytes> read_message(tcp::socket& socket) {
  std::array<std::uint8_t, noise::kLengthPrefixLen> prefix;
  co_await asio::async_read(socket, asio::buffer(prefix), use_awaitable);
  Bytes message(noise::announced_length(prefix));
  if (!message.empty()) co_await asio::async_read(socket, asio::buffer(message), use_awaitable);
  co_return message;
}

asio::awaitable<void> write_message(tcp::socket& socket, std::span<const std::uint8_t> message) {
  auto framed = noise::frame_message(message);
  if (!framed) throw std::length_error(framed.error());
  co_await asio::async_write(socket, asio::buffer(framed.value()), use_awaitable);
}

// Runs the three handshake messages (empty payloads) and splits.
asio::awaitable<std::optional<noise::HandshakeOutcome>> handshake(tcp::socket& socket, const noise::KeyPair& keys,
                                                                  noise::Role role) {
  try {
    const auto prologue = as_bytes(kHandshakePrologue);
    auto created = noise::Handshake::create({role, keys, Bytes(prologue.begin(), prologue.end()), std::nullopt});
    if (!created) co_return std::nullopt;
    noise::Handshake& state = created.value();
    while (!state.is_complete()) {
      if (state.my_turn()) {
        auto message = state.write_message({});
        if (!message) co_return std::nullopt;
        co_await write_message(socket, message.value());
      } else {
        const Bytes message = co_await read_message(socket);
        if (!state.read_message(message)) co_return std::nullopt;
      }
    }
    auto outcome = state.finish();
    if (!outcome) co_return std::nullopt;
    co_return std::move(outcome).value();
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// Sends the JSON text of one frame.
asio::awaitable<bool> send_text(tcp::socket& socket, noise::Transport& transport, std::string_view json) {
  auto sealed = transport.encrypt(as_bytes(json));
  if (!sealed) co_return false;  // longer than one transport message can carry
  co_await write_message(socket, sealed.value());
  co_return true;
}

// Sends our Hello, then takes the peer's first message, which must be one.
asio::awaitable<std::optional<HelloFrame>> exchange_hello(tcp::socket& socket, noise::Transport& transport,
                                                          HelloFrame own) {
  try {
    if (!co_await send_text(socket, transport, encode_frame(own))) co_return std::nullopt;
    const Bytes message = co_await read_message(socket);
    auto plain = transport.decrypt(message);
    if (!plain) co_return std::nullopt;
    auto frame = decode_frame(as_text(plain.value()));
    if (!frame || !std::holds_alternative<HelloFrame>(*frame)) co_return std::nullopt;
    co_return std::get<HelloFrame>(std::move(*frame));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

// Reads frames until the stream ends, fails or does not authenticate. Text
// that is not a frame is skipped. Reads as much as the socket has, up to a
// few whole messages, and splits it with the same MessageReader the fuzz
// target drives.
asio::awaitable<void> reader(Instance& instance, std::shared_ptr<PeerSession> session, tcp::socket& socket,
                             noise::Transport& transport, Clock::time_point& last_heard) {
  try {
    noise::MessageReader messages;
    Bytes buffer(kReadBytes);
    Bytes plaintext;
    for (;;) {
      while (auto message = messages.next()) {
        Incoming incoming = open_message(transport, *message, plaintext);
        if (std::holds_alternative<StreamBroken>(incoming)) co_return;
        if (const auto* chunk = std::get_if<FileChunkText>(&incoming)) {
          last_heard = Clock::now();
          handle_frame(instance, session, *chunk);
          continue;
        }
        auto* frame = std::get_if<Frame>(&incoming);
        if (!frame) continue;
        last_heard = Clock::now();
        if (const auto* status = std::get_if<StatusFrame>(frame)) {
          if (instance.sessions().update_idle(session->identity().key, session->identity().number, status->idle)) {
            instance.emit_peers();
          }
        } else if (!std::holds_alternative<PingFrame>(*frame)) {
          handle_frame(instance, session, *frame);
        }
      }
      const std::size_t n = co_await socket.async_read_some(asio::buffer(buffer), use_awaitable);
      messages.feed({buffer.data(), n});
    }
  } catch (const std::exception&) {
  }
}

// Writes queued frames in order, and the chunks of files being sent when no
// frame waits; ends when the queue closes, a frame is too long to encrypt or
// a write fails. A wake-up posted while a write is under way finds no wait
// to cancel, so everything is written before each wait; from that last look
// to the wait nothing else runs on the strand.
asio::awaitable<void> writer(std::shared_ptr<PeerSession> session, tcp::socket& socket, noise::Transport& transport) {
  try {
    std::string text;
    Bytes wire;  // several messages, written at once
    for (;;) {
      for (;;) {
        wire.clear();
        while (wire.size() < kWriteBytes && session->next_outgoing(text))
          if (!transport.append_framed(as_bytes(text), wire)) co_return;  // too long to encrypt
        if (wire.empty()) break;
        co_await asio::async_write(socket, asio::buffer(wire), use_awaitable);
      }
      if (session->closed()) co_return;
      // A wake-up cancels this wait; so does the end of the session loop,
      // which the cancellation state tells apart.
      asio::error_code woken;
      co_await session->wake_timer().async_wait(asio::redirect_error(use_awaitable, woken));
      auto state = co_await asio::this_coro::cancellation_state;
      if (state.cancelled() != asio::cancellation_type::none) co_return;
    }
  } catch (const std::exception&) {
  }
}

// Queues a Ping every period, the first at once; ends when a tick finds
// more than the silence limit since the last frame heard.
asio::awaitable<void> keep_alive(std::shared_ptr<PeerSession> session, const Clock::time_point& last_heard,
                                 SessionTimings timings) {
  try {
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
      if (Clock::now() - last_heard > timings.silence) co_return;
      session->queue(PingFrame{});
      timer.expires_after(timings.keep_alive);
      co_await timer.async_wait(use_awaitable);
    }
  } catch (const std::exception&) {
  }
}

// A message queued while a file moves waits behind what the kernel holds:
// the bytes still to send on this side, and those this side received but has
// not read yet (when the receiver is slower than the link, the system would
// let megabytes of chunks pile up there). Both are kept short; the window
// left still fills a wired local network, and most wireless ones. And what
// is written goes out at once: the writer already joins queued frames into
// one write, so holding back a short last segment until the peer
// acknowledges the one before (Nagle's rule) would only delay messages.
void keep_messages_prompt(tcp::socket& socket) {
  asio::error_code ignored;
  socket.set_option(asio::socket_base::receive_buffer_size(kReceiveBufferBytes), ignored);
  socket.set_option(tcp::no_delay(true), ignored);
  ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &kUnsentBytes, sizeof(kUnsentBytes));
}

// Removes the session from the table, and ends the downloads it was
// sending, when the connection ends, however it ends.
class TableEntryGuard {
 public:
  TableEntryGuard(Instance& instance, std::shared_ptr<PeerSession> session)
      : instance_(instance), session_(std::move(session)) {}
  ~TableEntryGuard() {
    session_->close();
    instance_.incoming_files().end_session(session_->identity().number);
    try {
      if (instance_.sessions().remove(session_->identity().key, session_->identity().number)) {
        instance_.emit_peers();
      }
    } catch (const std::exception&) {
      // A destructor must not throw; the page misses one peer list.
    }
  }
  TableEntryGuard(const TableEntryGuard&) = delete;
  TableEntryGuard& operator=(const TableEntryGuard&) = delete;

 private:
  Instance& instance_;
  std::shared_ptr<PeerSession> session_;
};

}  // namespace

std::vector<std::string> own_features() {
  return {std::string(kFeatureTyping), std::string(kFeatureRead), std::string(kFeatureFiles)};
}

asio::awaitable<void> run_connection(std::shared_ptr<Instance> instance, tcp::socket socket, noise::Role role,
                                     PendingConnections::Ticket pending) {
  try {
    keep_messages_prompt(socket);
    const SessionTimings timings = instance->timings();

    auto shaken = co_await (handshake(socket, instance->key_pair(), role) || expire_after(timings.handshake));
    if (shaken.index() != 0 || !std::get<0>(shaken)) co_return;
    noise::HandshakeOutcome& secure = *std::get<0>(shaken);

    const std::string peer_key = public_key_text(secure.remote_static);
    if (peer_key == instance->key_text()) co_return;  // reached ourselves

    const bool idle_in_hello = instance->idle();
    HelloFrame own{instance->user_id(), instance->name(), kProtocolVersion, idle_in_hello, own_features()};
    auto greeted = co_await (exchange_hello(socket, secure.transport, std::move(own)) || expire_after(timings.hello));
    if (greeted.index() != 0 || !std::get<0>(greeted)) co_return;
    const HelloFrame& hello = *std::get<0>(greeted);

    // Nothing is told to a peer that fails these checks.
    if (hello.protocol != kProtocolVersion) co_return;
    if (!instance->store().is_known_peer(hello.user_id, peer_key)) co_return;

    PeerIdentity identity{instance->next_session_number(),
                          peer_key,
                          hello.user_id,
                          clean_name(hello.name),
                          role == noise::Role::kInitiator ? instance->key_text() : peer_key,
                          kept_features(hello.features),
                          hello.idle.has_value()};
    auto session = std::make_shared<PeerSession>(std::move(identity), hello.idle.value_or(false),
                                                 co_await asio::this_coro::executor);
    const auto admission = instance->sessions().admit(session);
    if (admission == SessionTable::Admission::kKeptExisting || admission == SessionTable::Admission::kStopped) {
      co_return;
    }
    pending.release();
    TableEntryGuard entry(*instance, session);
    instance->emit_peers();
    // A change of the idle flag while this session was still greeting went
    // out to the sessions of that moment only; this peer hears it now.
    if (instance->idle() != idle_in_hello && session->identity().sends_status)
      session->queue(StatusFrame{instance->idle()});
    queue_catch_up(*instance, session);

    Clock::time_point last_heard = Clock::now();
    co_await (reader(*instance, session, socket, secure.transport, last_heard) ||
              writer(session, socket, secure.transport) || keep_alive(session, last_heard, timings));
  } catch (const std::exception&) {
    // The connection ends; the socket closes with this frame.
  }
}

}  // namespace tallowin::localchat
