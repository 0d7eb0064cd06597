// A file sent to one peer in chunks, each read only when the session's
// writer is ready for it, so that a file being sent holds one chunk in
// memory, never the whole file.
//
// Threads: belongs to one session's strand.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/lifecycle/unique_fd.h"
#include "core/types.h"

namespace tallowin::localchat {

inline constexpr std::size_t kChunkBytes = 32768;

class FileStream {
 public:
  // Nothing when the file cannot be opened for reading.
  static std::optional<FileStream> open(std::string id, const std::filesystem::path& path);

  const std::string& id() const { return id_; }

  // Puts the JSON text of the next frame in `text`, replacing what it held:
  // a FileChunk, in order from offset 0 (a file of 0 bytes gives one empty
  // chunk), its Base64 written straight from the file's bytes. A read that
  // fails or comes up short gives FileMissing and ends the stream. False
  // once the stream has ended.
  bool next(std::string& text);

 private:
  FileStream(std::string id, UniqueFd fd, std::uint64_t size) : id_(std::move(id)), fd_(std::move(fd)), size_(size) {}

  std::string id_;
  UniqueFd fd_;
  std::uint64_t size_ = 0;
  std::uint64_t offset_ = 0;
  bool ended_ = false;
  Bytes bytes_;  // the chunk being sent
};

}  // namespace tallowin::localchat
