/*
 * Checks the id, display name and file name rules with tables of inputs and expected results.
 * Non-ASCII inputs are spelled as UTF-8 byte escapes, so the limits are seen to count characters
 * and not bytes.
 */
#include "localchat/text_rules.h"

#include <gtest/gtest.h>

#include <string>

namespace tallowin::localchat {
namespace {

TEST(TextRules, IdRule) {
  struct Case {
    std::string id;
    bool valid;
  };
  // Lengths 64 and 65 sit on either side of the limit. The last row is a letter, but outside
  // ASCII, so it is refused.
  const Case cases[] = {
      {"a", true},
      {"0f8fad5b-d9cb-469f-a165-70867728950e", true},
      {std::string(64, 'x'), true},
      {std::string(65, 'x'), false},
      {"", false},
      {"a_b", false},
      {"../etc", false},
      {"a b", false},
      {"\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_id(c.id), c.valid) << c.id;
}

TEST(TextRules, NamesAreTrimmedOfUnicodeSpaceAndCutByCharacters) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string e_acute = "\xc3\xa9";  // one character, two bytes
  std::string hundred_and_one;
  for (int i = 0; i < 101; ++i) hundred_and_one += e_acute;
  // Row 6 holds 101 two-byte characters, 202 bytes, and keeps 100 of them, 200 bytes. Row 7 shows
  // that trimming comes before cutting: cut first, the two leading spaces would use up places and
  // leave 98 letters.
  const Case cases[] = {
      /* 1 */ {"  Ada  ", "Ada"},
      /* 2 */ {"\t\n Ada Lovelace\r", "Ada Lovelace"},
      /* 3 */
      {"\xc2\xa0"
       "Ada"
       "\xe3\x80\x80",
       "Ada"},  // no-break space, ideographic space
                /* 4 */
      {"\xe2\x80\x83"
       "A d a"
       "\xe2\x80\xa8",
       "A d a"},  // em space, line separator
      /* 5 */ {"   ", ""},
      /* 6 */ {hundred_and_one, hundred_and_one.substr(0, 200)},
      /* 7 */ {"  " + std::string(150, 'b') + "  ", std::string(100, 'b')},
      /* 8 */
      {"\xe2\x80\x8b"
       "Ada",
       "\xe2\x80\x8b"
       "Ada"},  // zero-width space is not white space
  };
  int row = 0;
  // The row number identifies a failure, since many of these inputs print as blanks.
  for (const Case& c : cases) EXPECT_EQ(clean_name(c.in), c.out) << "case " << ++row;
}

TEST(TextRules, FileNamesAreCleanedForEverySystem) {
  struct Case {
    std::string in, out;
  };
  // Tab, DEL and the two-byte U+0085 each become one underscore. The last row shows that the
  // length limit gives the extension no special treatment.
  const Case cases[] = {
      {"CON.txt", "_CON.txt"},
      {"com1.log", "_com1.log"},
      {"LPT9", "_LPT9"},
      {"console.txt", "console.txt"},
      {"a:b?.txt", "a_b_.txt"},
      {"report. ", "report"},
      {"...", "file"},
      {"", "file"},
      {"C:\\Users\\ada\\notes.md", "notes.md"},
      {"../../etc/passwd", "passwd"},
      {"tab\there\x7f\xc2\x85.txt", "tab_here__.txt"},
      {"  caf\xc3\xa9 menu.pdf  ", "caf\xc3\xa9 menu.pdf"},
      {std::string(250, 'x') + ".txt", std::string(200, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_file_name(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace tallowin::localchat
