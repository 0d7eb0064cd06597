// A hand-driven local chat peer for session tests: a blocking loopback
// socket, the Noise state machine and frames, stepped by the test so it can
// misbehave on purpose (stay silent, send junk, send forged messages).
// Every receive gives up after a few seconds. One test thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "core/types.h"
#include "localchat/frames/frame.h"
#include "localchat/noise/handshake.h"

namespace tallowin::localchat::testing {

class TestPeer {
 public:
  explicit TestPeer(std::optional<noise::KeyPair> keys = std::nullopt);
  ~TestPeer();
  TestPeer(const TestPeer&) = delete;
  TestPeer& operator=(const TestPeer&) = delete;

  const std::string& key_text() const { return key_text_; }

  bool connect(std::uint16_t port);
  // Runs the handshake as initiator with the program's prologue.
  bool handshake();
  bool send_frame(const Frame& frame);
  // An encrypted transport message carrying any text.
  bool send_text(const std::string& text);
  // A framed message sent as it is, outside the encryption.
  bool send_raw(const Bytes& message);
  // The next frame (texts that are not frames skipped), or nothing when the
  // connection ends, fails or stays quiet too long.
  std::optional<Frame> read_frame();
  // True when the other side closes the connection before `limit` passes;
  // whatever it sends meanwhile is discarded.
  bool closed_by_other_side(int limit_ms = 5000);

 private:
  std::optional<Bytes> read_message();
  bool write_all(const Bytes& bytes);

  noise::KeyPair keys_;
  std::string key_text_;
  int fd_ = -1;
  std::optional<noise::Transport> transport_;
};

}  // namespace tallowin::localchat::testing
