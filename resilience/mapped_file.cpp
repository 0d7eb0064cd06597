#include "resilience/mapped_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tallowin::resilience {

namespace {

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the fields of one line from left to right.
class Fields {
 public:
  explicit Fields(std::string_view line) : line_(line) {}

  // A number in `base` (16 or 10) ended by `end`, which is passed over, or,
  // when `may_end_line`, by the end of the line.
  bool number(std::uint64_t& value, int base, char end, bool may_end_line = false) {
    const std::size_t begin = at_;
    value = 0;
    for (int digit; at_ < line_.size() && (digit = hex_digit(line_[at_])) >= 0 && digit < base; ++at_)
      value = value * static_cast<std::uint64_t>(base) + static_cast<std::uint64_t>(digit);
    if (at_ == begin) return false;
    if (at_ >= line_.size()) return may_end_line;
    if (line_[at_] != end) return false;
    ++at_;
    return true;
  }
  // Passes over one field and the space after it.
  bool skip_field() {
    while (at_ < line_.size() && line_[at_] != ' ') ++at_;
    if (at_ >= line_.size()) return false;
    ++at_;
    return true;
  }
  // What is left after the spaces that pad the inode column.
  std::string_view rest() {
    while (at_ < line_.size() && line_[at_] == ' ') ++at_;
    return line_.substr(at_);
  }

 private:
  std::string_view line_;
  std::size_t at_ = 0;
};

}  // namespace

std::optional<MappedFile> mapping_at(std::string_view line, std::uintptr_t address) {
  Fields fields(line);
  std::uint64_t low = 0, high = 0, offset = 0, major = 0, minor = 0, inode = 0;
  if (!fields.number(low, 16, '-') || !fields.number(high, 16, ' ')) return std::nullopt;
  if (address < low || address >= high) return std::nullopt;
  if (!fields.skip_field() || !fields.number(offset, 16, ' ') || !fields.number(major, 16, ':') ||
      !fields.number(minor, 16, ' '))
    return std::nullopt;
  // The inode ends the line when no file backs the mapping.
  if (!fields.number(inode, 10, ' ', true)) return std::nullopt;
  return MappedFile{fields.rest(), inode, static_cast<unsigned>(major), static_cast<unsigned>(minor)};
}

std::optional<MappedFile> find_mapping(int fd, std::uintptr_t address, std::span<char> buffer) {
  std::size_t kept = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buffer.data() + kept, buffer.size() - kept);
    if (n < 0 && errno == EINTR) continue;
    const bool ended = n <= 0;
    const std::size_t filled = kept + (n > 0 ? static_cast<std::size_t>(n) : 0);
    const std::string_view text(buffer.data(), filled);
    std::size_t start = 0;
    for (std::size_t newline; (newline = text.find('\n', start)) != std::string_view::npos; start = newline + 1)
      if (auto found = mapping_at(text.substr(start, newline - start), address)) return found;
    if (ended) return start < filled ? mapping_at(text.substr(start), address) : std::nullopt;
    kept = filled - start;
    if (kept == buffer.size()) {
      kept = 0;  // a line longer than the buffer
    } else {
      std::memmove(buffer.data(), buffer.data() + start, kept);
    }
  }
}

}  // namespace tallowin::resilience
