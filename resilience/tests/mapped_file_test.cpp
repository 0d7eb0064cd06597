/*
 * Tests the maps parser at three levels: single lines given as text, a made-up listing read from a
 * file through a small buffer, and this process's real listing. The first fixes the range and
 * field rules, the second how lines are carried over between reads, and the third that the format
 * matches what the kernel writes.
 */
#include "resilience/mapped_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tallowin::resilience {
namespace {

constexpr std::string_view kLibc =
    "7f13e54c2000-7f13e54e8000 r-xp 00026000 fe:00 332835                     /usr/lib/x86_64-linux-gnu/libc.so.6";

// Runs one table of lines and addresses. The range is half open: 0x7f13e54e7fff is the last
// address inside the sample mapping and 0x7f13e54e8000 the first one past it. Paths may hold
// spaces and a "(deleted)" suffix, and a line may end at the inode, but a wrong separator or a
// non-numeric field rejects the whole line.
TEST(MappedFileTest, ReadsTheLineWhoseRangeHoldsTheAddress) {
  struct Case {
    std::string_view line;
    std::uintptr_t address;
    bool found;
    std::string_view path;
    std::uint64_t inode;
  };
  const Case cases[] = {
      {kLibc, 0x7f13e54c2000, true, "/usr/lib/x86_64-linux-gnu/libc.so.6", 332835},
      {kLibc, 0x7f13e54e7fff, true, "/usr/lib/x86_64-linux-gnu/libc.so.6", 332835},
      {kLibc, 0x7f13e54e8000, false, "", 0},  // the end is not part of it
      {kLibc, 0x7f13e54c1fff, false, "", 0},
      // Anonymous memory (a trailing space after the inode), and a named one.
      {"7f13e53a2000-7f13e5466000 rw-p 00000000 00:00 0 ", 0x7f13e53a2010, true, "", 0},
      {"564d0799b000-564d079bc000 rw-p 00000000 00:00 0                          [heap]", 0x564d0799b000, true,
       "[heap]", 0},
      {"1000-2000 r-xp 00000000 08:01 77 /home/ann/My Apps/tallowin (deleted)", 0x1800, true,
       "/home/ann/My Apps/tallowin (deleted)", 77},
      {"1000-2000 r-xp 00000000 08:01 77", 0x1800, true, "", 77},
      // Not a maps line.
      {"", 0x1800, false, "", 0},
      {"1000-2000", 0x1800, false, "", 0},
      {"1000_2000 r-xp 00000000 08:01 77 /a", 0x1800, false, "", 0},
      {"1000-2000 r-xp 00000000 0801 77 /a", 0x1800, false, "", 0},
      {"1000-2000 r-xp 00000000 08:01 x77 /a", 0x1800, false, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.line));
    const auto found = mapping_at(c.line, c.address);
    ASSERT_EQ(found.has_value(), c.found);
    if (!found) continue;
    EXPECT_EQ(found->path, c.path);
    EXPECT_EQ(found->inode, c.inode);
  }
  const auto libc = mapping_at(kLibc, 0x7f13e54c2000);
  // The device numbers are hexadecimal, so "fe:00" gives 0xfe and 0, while the inode before the
  // path is decimal.
  EXPECT_EQ(libc->dev_major, 0xfeu);
  EXPECT_EQ(libc->dev_minor, 0u);
}

// A listing read through a buffer smaller than it, so that lines run across
// reads, with a line longer than the buffer on the way.
TEST(MappedFileTest, FindsTheMappingAcrossReadsOfASmallBuffer) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / ("maps-" + std::to_string(getpid()));
  std::string listing;
  for (int i = 1; i <= 40; ++i) {
    char line[160];
    std::snprintf(line, sizeof line, "%x000-%x000 r-xp 00000000 08:01 %d                 /usr/lib/lib%d.so\n", i, i + 1,
                  1000 + i, i);
    listing += line;
    if (i == 20) listing += "ffff0000-ffff1000 r--p 00000000 08:01 9 /" + std::string(300, 'x') + "\n";
  }
  // Without a line feed this is matched only by the check made at the end of the listing.
  listing += "ff000-100000 r--p 00000000 08:01 5 /last/line/without/newline";
  const int out = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(out, 0);
  ASSERT_EQ(::write(out, listing.data(), listing.size()), static_cast<ssize_t>(listing.size()));
  ::close(out);

  const auto find = [&](std::uintptr_t address) -> std::string {
    // Holds one whole ordinary line of about 70 characters but not two, so nearly every read ends
    // inside a line.
    std::array<char, 128> buffer;
    const int in = ::open(file.c_str(), O_RDONLY);
    const auto found = find_mapping(in, address, buffer);
    ::close(in);
    // The path points into the local buffer, so it is copied into a string before the buffer goes
    // away.
    return found ? std::string(found->path) : "none";
  };
  EXPECT_EQ(find(0x1800), "/usr/lib/lib1.so");
  EXPECT_EQ(find(0x21000), "/usr/lib/lib33.so");
  EXPECT_EQ(find(0x28fff), "/usr/lib/lib40.so");
  EXPECT_EQ(find(0xff800), "/last/line/without/newline");
  // The address lies within that line's range, so "none" shows the line was skipped and not
  // matched by its first part.
  EXPECT_EQ(find(0xffff0800), "none");  // the line longer than the buffer
  EXPECT_EQ(find(0x7000000), "none");
  std::filesystem::remove(file);
}

// A function of this program's own code.
[[gnu::noinline]] int own_code() { return 42; }

TEST(MappedFileTest, NamesThisProgramForOneOfItsOwnFunctions) {
  std::array<char, 16384> buffer;
  const int in = ::open("/proc/self/maps", O_RDONLY);
  ASSERT_GE(in, 0);
  const auto found = find_mapping(in, reinterpret_cast<std::uintptr_t>(&own_code), buffer);
  ::close(in);
  ASSERT_TRUE(found);
  // The listing holds the resolved path, so the link /proc/self/exe is resolved too before
  // comparing.
  EXPECT_EQ(std::filesystem::path(found->path), std::filesystem::canonical("/proc/self/exe"));
}

}  // namespace
}  // namespace tallowin::resilience
