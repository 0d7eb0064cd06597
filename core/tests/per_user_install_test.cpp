// A per-user install's place in the applications menu: which installs take
// one, the entry's text (checked by desktop-file-validate), where its icons
// go, and the files written in real folders only when missing or changed.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "core/platform/linux/per_user_install.h"
#include "core/tests/support/file_text.h"
#include "core/tests/support/temp_folder.h"

namespace tallowin {
namespace {

namespace fs = std::filesystem;
using testing::read_text;
using testing::TempFolder;

// Creates missing parent folders and replaces earlier content. Binary mode keeps the bytes exactly
// as given, which the later comparisons need.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The value of the line starting with `key=` in a desktop entry, or "(none)".
std::string entry_value(const std::string& entry, const std::string& key) {
  // The first match wins, so the main group's value is returned when it stands ahead of any action
  // groups. Matching at the start of the line keeps "Exec" from finding "TryExec".
  std::istringstream lines(entry);
  for (std::string line; std::getline(lines, line);)
    if (line.starts_with(key + "=")) return line.substr(key.size() + 1);
  return "(none)";
}

// Package ownership outranks the marker: a program with both counts as system, and the marker
// decides only when no package owns it.
TEST(PerUserInstall, OnlyAProgramWithTheMarkerAndNoPackageIsPerUser) {
  struct Case {
    bool owned_by_package, carries_marker;
    InstallKind kind;
  } const cases[] = {
      {false, true, InstallKind::per_user},
      {false, false, InstallKind::other},
      {true, false, InstallKind::system},
      {true, true, InstallKind::system},
  };
  for (const Case& c : cases) EXPECT_EQ(install_kind(c.owned_by_package, c.carries_marker), c.kind);
}

// Exec is escaped twice, TryExec once. Inside the quotes of Exec, a backslash goes before ", $, `
// and \, and then the desktop entry's string rule doubles every backslash: back\slash becomes
// back\\slash, then back\\\\slash. TryExec is a plain path and stops at back\\slash. A percent
// sign is doubled only in Exec, where it would otherwise begin a field code, and a newline becomes
// \n in both.
TEST(PerUserInstall, TheMenuEntryRunsTheProgramWhereItLies) {
  struct Case {
    const char* program;
    const char* exec;
    const char* try_exec;
  } const cases[] = {
      {"/home/ann/Apps/tallowin/tallowin", R"("/home/ann/Apps/tallowin/tallowin")", "/home/ann/Apps/tallowin/tallowin"},
      {"/home/ann/My Apps/tallowin", R"("/home/ann/My Apps/tallowin")", "/home/ann/My Apps/tallowin"},
      {"/home/ann/100% \"$HOME\" `x`/tallowin", R"("/home/ann/100%% \\"\\$HOME\\" \\`x\\`/tallowin")",
       "/home/ann/100% \"$HOME\" `x`/tallowin"},
      {"/home/ann/back\\slash/tallowin", R"("/home/ann/back\\\\slash/tallowin")", R"(/home/ann/back\\slash/tallowin)"},
      {"/home/ann/two\nlines/tallowin", R"("/home/ann/two\nlines/tallowin")", R"(/home/ann/two\nlines/tallowin)"},
  };
  TempFolder folder("menu-entry");
  const std::string packaged(packaged_menu_entry());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program);
    const std::string entry = per_user_menu_entry(packaged, c.program);
    EXPECT_EQ(entry_value(entry, "Exec"), c.exec);
    EXPECT_EQ(entry_value(entry, "TryExec"), c.try_exec);
    // Everything else is the packaged entry's.
    for (const char* key : {"Name", "Icon", "Categories", "StartupWMClass"})
      EXPECT_EQ(entry_value(entry, key), entry_value(packaged, key)) << key;
    const fs::path file = folder / "com.brackwen.tallowin.desktop";
    write_text(file, entry);
    // The single quotes keep the path one word for the shell. A nonzero status means that the
    // validator found an error, and the entry is then printed.
    EXPECT_EQ(std::system(("desktop-file-validate '" + file.string() + "'").c_str()), 0) << entry;
  }
}

// Only the program word of each Exec line is replaced, so %U and --new stay. The old TryExec is
// removed and the new one written just before the main Exec; the action's group gets none.
TEST(PerUserInstall, ActionsKeepTheirArgumentsAndAnOldTryExecGoes) {
  const std::string packaged =
      "[Desktop Entry]\nName=T\nTryExec=tallowin\nExec=tallowin %U\nActions=New;\n\n"
      "[Desktop Action New]\nName=New\nExec=tallowin --new\n";
  EXPECT_EQ(per_user_menu_entry(packaged, "/opt/t/tallowin"),
            "[Desktop Entry]\nName=T\nTryExec=/opt/t/tallowin\nExec=\"/opt/t/tallowin\" %U\nActions=New;\n\n"
            "[Desktop Action New]\nName=New\nExec=\"/opt/t/tallowin\" --new\n");
}

// Only paths are computed here, so the theme folder need not exist. An accepted icon keeps its
// size folder and gains "apps" below it. Refused are sizes that are not square or have leading
// zeros, a file type that does not suit its folder, other file names, and paths that are too
// short, too deep or begin with "..".
TEST(PerUserInstall, IconsGoToTheirSizeFoldersInTheTheme) {
  const fs::path theme = "/home/ann/.local/share/icons/hicolor";
  struct Case {
    const char* carried;
    const char* destination;  // "" for none
  } const cases[] = {
      {"48x48/com.brackwen.tallowin.png", "48x48/apps/com.brackwen.tallowin.png"},
      {"512x512/com.brackwen.tallowin.png", "512x512/apps/com.brackwen.tallowin.png"},
      {"scalable/com.brackwen.tallowin.svg", "scalable/apps/com.brackwen.tallowin.svg"},
      {"48x32/com.brackwen.tallowin.png", ""},
      {"048x048/com.brackwen.tallowin.png", ""},
      {"x/com.brackwen.tallowin.png", ""},
      {"48x48/com.brackwen.tallowin.svg", ""},
      {"scalable/com.brackwen.tallowin.png", ""},
      {"48x48/other.png", ""},
      {"com.brackwen.tallowin.png", ""},
      {"48x48/apps/com.brackwen.tallowin.png", ""},
      {"../48x48/com.brackwen.tallowin.png", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.carried);
    const auto destination = icon_destination(theme, c.carried);
    if (*c.destination == '\0')
      EXPECT_FALSE(destination);
    else
      EXPECT_EQ(destination.value_or(""), theme / c.destination);
  }
}

// Lays out a complete install and a separate set of user folders inside one temporary folder. The
// members are initialised in the order they are declared and several build on earlier ones, so
// home_ has to stay first and install_ ahead of program_.
class AddToMenuTest : public ::testing::Test {
 protected:
  AddToMenuTest() {
    write_text(program_, "#!/bin/sh\n");
    // add_to_menu acts only when this marker lies beside the program; one test removes it again.
    write_text(install_ / std::string(kPerUserMarker), "per-user\n");
    write_text(install_ / "icons/48x48/com.brackwen.tallowin.png", "png of 48");
    write_text(install_ / "icons/scalable/com.brackwen.tallowin.svg", "<svg/>");
    // Carried along with the others so that a test can show it is not copied to the theme.
    write_text(install_ / "icons/48x48/unrelated.png", "not ours");
  }

  // The last path is inside the temporary folder and nothing creates it, so no package can be
  // found there to own the program.
  Result<std::size_t> add() { return add_to_menu(program_, folders_, home_.path() / "no-dpkg"); }

  TempFolder home_{"per-user-install"};
  fs::path install_ = home_ / "Apps/Tallowin";
  fs::path program_ = install_ / "tallowin";
  AppFolders folders_{.config_home = home_ / "config",
                      .data_home = home_ / "data",
                      .cache_home = home_ / "cache",
                      .runtime = std::nullopt,
                      .videos = home_ / "Videos"};
  fs::path entry_ = home_ / "data/applications/com.brackwen.tallowin.desktop";
};

TEST_F(AddToMenuTest, WritesTheEntryAndIconsOnceAndRestoresThemWhenChanged) {
  // Three files are written: the menu entry and two icons. The unrelated icon is not counted.
  ASSERT_EQ(add().value(), 3u);
  EXPECT_EQ(read_text(entry_), per_user_menu_entry(packaged_menu_entry(), program_));
  EXPECT_EQ(read_text(home_ / "data/icons/hicolor/48x48/apps/com.brackwen.tallowin.png"), "png of 48");
  EXPECT_EQ(read_text(home_ / "data/icons/hicolor/scalable/apps/com.brackwen.tallowin.svg"), "<svg/>");
  EXPECT_FALSE(fs::exists(home_ / "data/icons/hicolor/48x48/apps/unrelated.png"));

  // The next start finds everything in place and writes nothing.
  struct stat before {};
  ASSERT_EQ(::stat(entry_.c_str(), &before), 0);
  EXPECT_EQ(add().value(), 0u);
  struct stat after {};
  ASSERT_EQ(::stat(entry_.c_str(), &after), 0);
  // Replacing the file with a new one would normally change its inode number, so this checks the
  // count of 0 against the disk itself.
  EXPECT_EQ(after.st_ino, before.st_ino);

  // An entry edited elsewhere and a new release's icon are put right.
  write_text(entry_, "[Desktop Entry]\nExec=/elsewhere/tallowin\n");
  write_text(install_ / "icons/48x48/com.brackwen.tallowin.png", "new png of 48");
  // Only the entry and the 48x48 icon differ from what they should be; the unchanged scalable icon
  // is not written again and not counted.
  EXPECT_EQ(add().value(), 2u);
  EXPECT_EQ(read_text(entry_), per_user_menu_entry(packaged_menu_entry(), program_));
  EXPECT_EQ(read_text(home_ / "data/icons/hicolor/48x48/apps/com.brackwen.tallowin.png"), "new png of 48");
}

TEST_F(AddToMenuTest, AProgramWithoutTheMarkerLeavesTheMenuAlone) {
  fs::remove(install_ / std::string(kPerUserMarker));
  // Having nothing to do is a success with a count of 0, not an error, and even the data folder is
  // not created.
  EXPECT_EQ(add().value(), 0u);
  EXPECT_FALSE(fs::exists(home_ / "data"));
}

TEST_F(AddToMenuTest, AFolderThatCannotBeMadeIsReported) {
  // A plain file in the folder's place makes creating it fail whatever the user's permissions, so
  // the test also works when run as root.
  write_text(home_ / "data/applications", "a file where the folder belongs");
  const auto added = add();
  ASSERT_FALSE(added);
  // The message names the path that failed. Only its beginning is compared, which leaves the
  // wording of the reason after the last colon open.
  EXPECT_TRUE(added.error().starts_with(
      "Tallowin could not add itself to the applications menu: " + (home_ / "data/applications").string() + ": "))
      << added.error();
  // The file in the way is the user's and must survive the failed attempt unchanged.
  EXPECT_EQ(read_text(home_ / "data/applications"), "a file where the folder belongs");
}

}  // namespace
}  // namespace tallowin
