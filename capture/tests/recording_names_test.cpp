/*
 * Checks the naming rules as plain functions, without a host or files. Each test runs a table of
 * inputs and expected results and prints the input that failed, then adds a few checks that don't
 * fit the table.
 */
#include "capture/recording_names.h"

#include <gtest/gtest.h>

namespace tallowin::capture {
namespace {

TEST(RecordingNames, CleansProposedNames) {
  struct Case {
    std::string proposed;
    std::string base;
  };
  // In the case of 60 a's and 70 e's, the limit of 120 is reached after 60 e's, so the combining
  // accent at the end is never read.
  const Case cases[] = {
      {"  ..Meeting: 5/6..  ", "Meeting 56"},
      {"?*?*", "Recording"},
      {"", "Recording"},
      {" . . ", " "},
      {"..  Spaced  ..", "  Spaced  "},
      {"\xc2\xa0Meeting\xe3\x80\x80", "Meeting"},  // a no-break and an ideographic space
      {"Tab\tand\x01"
       "bell\x7f\xc2\x85",
       "Tabandbell"},
      {"Recording 2026-12-14 10.30.00", "Recording 2026-12-14 10.30.00"},
      {std::string(130, 'a'), std::string(120, 'a')},
      {std::string(60, 'a') + std::string(70, 'e') + "\xcc\x81", std::string(60, 'a') + std::string(60, 'e')},
      {"Zoë ✓ <draft>", "Zoë ✓ draft"},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_base_name(c.proposed), c.base) << c.proposed;
  // Characters, not bytes, are counted.
  std::string accents;
  for (int i = 0; i < 125; ++i) accents += "é";
  // "é" takes two bytes, so 120 of the 125 characters make 240 bytes.
  EXPECT_EQ(clean_base_name(accents).size(), 240u);
}

TEST(RecordingNames, DecidesWhatCountsAsARecording) {
  struct Case {
    std::string name;
    bool recording;
  };
  // The last two sit on the byte limit: 123 + 5 = 128 passes, 124 + 5 = 129 doesn't.
  const Case cases[] = {
      {"Clip.webm", true},
      {"Clip.mp4", true},
      {"Clip.m4a", true},
      {"Clip.MP4", false},
      {"Clip.mkv", false},
      {".webm", false},
      {".hidden.webm", false},
      {"a/b.webm", false},
      {"a\\b.webm", false},
      {"C:x.webm", false},
      {"Clip", false},
      {"", false},
      {std::string(123, 'a') + ".webm", true},
      {std::string(124, 'a') + ".webm", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_recording_name(c.name), c.recording) << c.name;
  // The first try carries no number.
  EXPECT_EQ(numbered_name("Take", 1, "webm"), "Take.webm");
  EXPECT_EQ(numbered_name("Take", 2, "m4a"), "Take (2).m4a");
}

}  // namespace
}  // namespace tallowin::capture
