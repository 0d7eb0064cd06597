/*
 * Opens a regular file and hands it out as frame texts, one chunk per call to next(). The size is
 * taken once at opening and decides where the stream ends, so bytes appended later are not sent.
 * Reaching the end and failing a read both close the descriptor.
 */
#include "localchat/session/file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "localchat/frames/file_chunk.h"
#include "localchat/frames/frame.h"

namespace tallowin::localchat {
namespace {

// Reads exactly `length` bytes at `offset`, past short reads.
bool read_at(int fd, std::uint64_t offset, std::vector<std::uint8_t>& out) {
  for (std::size_t got = 0; got < out.size();) {
    const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    // Zero means the file now ends earlier than expected, which counts as a failed read.
    if (n <= 0) return false;
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::optional<FileStream> FileStream::open(std::string id, const std::filesystem::path& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return FileStream(std::move(id), std::move(fd), static_cast<std::uint64_t>(info.st_size));
}

bool FileStream::next(std::string& text) {
  if (ended_) return false;
  // A file of 70000 bytes goes out as 32768, 32768 and 4464.
  const std::uint64_t length = std::min<std::uint64_t>(kChunkBytes, size_ - offset_);
  bytes_.resize(length);
  text.clear();
  if (!read_at(fd_.get(), offset_, bytes_)) {
    ended_ = true;
    fd_.reset();
    text = encode_frame(FileMissingFrame{id_});
    return true;
  }
  append_file_chunk(text, id_, offset_, bytes_);
  offset_ += length;
  // Tested after the chunk is written, so an empty file still gives its one chunk.
  if (offset_ == size_) {
    ended_ = true;
    fd_.reset();
    bytes_ = {};
  }
  return true;
}

}  // namespace tallowin::localchat
