// Which file is mapped at an address, read from a process's maps listing
// (/proc/<pid>/maps) without allocating or taking a lock, so that the crash
// handler can name the module that faulted even when the faulting code holds
// the allocator's or the dynamic loader's lock (dladdr takes the latter).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tallowin::resilience {

struct MappedFile {
  std::string_view path;  // as the listing has it; empty for anonymous memory
  std::uint64_t inode = 0;
  unsigned dev_major = 0;
  unsigned dev_minor = 0;
};

// The mapping one line of a maps listing describes, when its range holds
// `address`. A line reads
//   7f2c1a000000-7f2c1a021000 r-xp 00000000 08:01 1234   /usr/lib/x86_64-linux-gnu/libc.so.6
// and `path` points into `line`.
std::optional<MappedFile> mapping_at(std::string_view line, std::uintptr_t address);

// Reads the listing from `fd` through `buffer` and finds the mapping that
// holds `address`; `path` then points into `buffer`. Async-signal-safe. A line
// longer than the buffer is skipped.
std::optional<MappedFile> find_mapping(int fd, std::uintptr_t address, std::span<char> buffer);

}  // namespace tallowin::resilience
