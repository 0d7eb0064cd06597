// Frames: what two local chat instances say to each other after the
// handshake, one JSON object per encrypted transport message.
//
// Encoding writes the tag `t` first, then each kind's fields in a fixed
// order, without insignificant white space. Optional fields are left out
// when absent; `to` is always written, as null for the room.
//
// Decoding accepts exactly one JSON object with one string `t` naming a
// known kind, every required field present with its type, and ignores fields
// it does not know. Anything else is "not a frame" (std::nullopt), never an
// exception. Optional fields given as null read as absent; a missing `to`
// reads as the room.
//
// How frames travel: doc/wire_format.md. Pure functions; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tallowin::localchat {

// The protocol version this program sends and requires in Hello.
inline constexpr std::int64_t kProtocolVersion = 1;
// Features of a peer's Hello that are kept: names shorter than 33 bytes,
// among the first 32 entries.
inline constexpr std::size_t kMaxFeatureBytes = 32;
inline constexpr std::size_t kMaxFeatures = 32;
inline constexpr std::string_view kFeatureTyping = "typing";
inline constexpr std::string_view kFeatureRead = "read";
inline constexpr std::string_view kFeatureFiles = "files";

struct FileInfo {
  std::string name;
  std::string mime;
  std::uint64_t size = 0;
  friend bool operator==(const FileInfo&, const FileInfo&) = default;
};

struct HelloFrame {
  std::string user_id;
  std::string name;
  std::int64_t protocol = kProtocolVersion;
  std::optional<bool> idle;
  std::vector<std::string> features;
  friend bool operator==(const HelloFrame&, const HelloFrame&) = default;
};

struct MessageFrame {
  std::string id;
  std::optional<std::string> to;  // absent: the room
  std::string name;
  std::string body;
  std::int64_t sent_at = 0;
  std::optional<std::string> reply_to;
  std::optional<FileInfo> file;
  friend bool operator==(const MessageFrame&, const MessageFrame&) = default;
};

struct AckFrame {
  std::string id;
  friend bool operator==(const AckFrame&, const AckFrame&) = default;
};

struct PingFrame {
  friend bool operator==(const PingFrame&, const PingFrame&) = default;
};

struct StatusFrame {
  bool idle = false;
  friend bool operator==(const StatusFrame&, const StatusFrame&) = default;
};

struct TypingFrame {
  std::optional<std::string> to;  // absent: the room
  bool typing = false;
  friend bool operator==(const TypingFrame&, const TypingFrame&) = default;
};

struct ReadFrame {
  std::int64_t up_to = 0;
  friend bool operator==(const ReadFrame&, const ReadFrame&) = default;
};

struct FileRequestFrame {
  std::string id;
  friend bool operator==(const FileRequestFrame&, const FileRequestFrame&) = default;
};

struct FileChunkFrame {
  std::string id;
  std::uint64_t offset = 0;
  std::string data;  // standard Base64
  friend bool operator==(const FileChunkFrame&, const FileChunkFrame&) = default;
};

struct FileMissingFrame {
  std::string id;
  friend bool operator==(const FileMissingFrame&, const FileMissingFrame&) = default;
};

using Frame = std::variant<HelloFrame, MessageFrame, AckFrame, PingFrame, StatusFrame, TypingFrame, ReadFrame,
                           FileRequestFrame, FileChunkFrame, FileMissingFrame>;

// The JSON text of a frame. Text that is not valid UTF-8 is written with
// U+FFFD in place of the bad bytes.
std::string encode_frame(const Frame& frame);

// The frame in `text`, or std::nullopt when the text is not a frame.
std::optional<Frame> decode_frame(std::string_view text);

// The features of a peer's Hello that this program keeps.
std::vector<std::string> kept_features(const std::vector<std::string>& features);

// The `t` value of a frame's kind.
std::string_view frame_tag(const Frame& frame);

}  // namespace tallowin::localchat
