/*
 * Checks three helpers that decide by name alone: the folder a table's attachments go in, the next
 * free name for a copied file, and the media type of an image that can be previewed. The tests
 * pass strings straight to a helper and need no file on disk; free_copy_name learns which names
 * are taken from a callback.
 */
#include "vault/attachments.h"

#include <gtest/gtest.h>

#include <set>

namespace tallowin::vault {
namespace {

TEST(AttachmentFolderName, CleansTableNames) {
  struct Case {
    const char* table;
    const char* folder;
  };
  // The literals are split to end a hex escape: in one piece, \x07and would read the a as another
  // hex digit.
  const Case cases[] = {
      {"Q3 / Plans", "Q3 Plans"},
      {"  spaced\tout \n name ", "spaced out name"},
      {"a<b>c:d\"e|f?g*h\\i", "a b c d e f g h i"},
      {"bell\x07"
       "and\x7f"
       "del\xc2\x85"
       "nel",
       "bell and del nel"},
      {"trailing...", "trailing"},
      {"\xc2\xa0Plans\xc2\xa0", "Plans"},  // no-break spaces
      {"Notes.\xe2\x80\x83", "Notes"},     // an em space after the dot
      {"dots . . .", "dots . ."},
      {"...", "Untitled"},
      {"", "Untitled"},
      {"///", "Untitled"},
      {"aux", "aux_"},
      {"AUX", "AUX_"},
      {"con.txt", "con.txt_"},
      {"LPT1", "LPT1_"},
      {"com9.notes", "com9.notes_"},
      {"COM10", "COM10"},
      {"auxiliary", "auxiliary"},
      {"Zürich ✓", "Zürich ✓"},
  };
  for (const Case& c : cases) EXPECT_EQ(attachment_folder_name(c.table), c.folder) << c.table;
}

TEST(FreeCopyName, NumbersCopiesWithoutLimit) {
  std::set<std::string> taken = {"report.pdf", "report (2).pdf", "notes", ".env", "archive.tar.gz"};
  auto is_taken = [&](const std::string& n) { return taken.contains(n); };
  EXPECT_EQ(free_copy_name("report.pdf", is_taken), "report (3).pdf");
  EXPECT_EQ(free_copy_name("notes", is_taken), "notes (2)");
  EXPECT_EQ(free_copy_name(".env", is_taken), ".env (2)");
  EXPECT_EQ(free_copy_name("archive.tar.gz", is_taken), "archive.tar (2).gz");
  EXPECT_EQ(free_copy_name("new.txt", is_taken), "new.txt");
  EXPECT_EQ(free_copy_name("", is_taken), "file");
  // Names up to 199 are now taken as well, so the search has to go on to 200.
  for (int n = 3; n < 200; ++n) taken.insert("report (" + std::to_string(n) + ").pdf");
  EXPECT_EQ(free_copy_name("report.pdf", is_taken), "report (200).pdf");
}

// Case does not matter, but a dot with a name before it does: .png and png give no type.
TEST(PreviewMediaType, ExtensionAloneDecides) {
  EXPECT_EQ(preview_media_type("photo.PNG"), "image/png");
  EXPECT_EQ(preview_media_type("a.b.JfIf"), "image/jpeg");
  EXPECT_EQ(preview_media_type("icon.svg"), "image/svg+xml");
  EXPECT_EQ(preview_media_type("report.pdf"), std::nullopt);
  EXPECT_EQ(preview_media_type(".png"), std::nullopt);
  EXPECT_EQ(preview_media_type("png"), std::nullopt);
}

}  // namespace
}  // namespace tallowin::vault
