// The program's folders from the environment, by the XDG rules.
#include <gtest/gtest.h>

#include <map>

#include "core/platform/linux/xdg_folders.h"

namespace tallowin {
namespace {

// One environment and the folders expected of it. An empty config marks a row that must fail, so
// the other folders of such a row are not compared.
struct Case {
  const char* what;
  std::map<std::string, std::string> variables;
  // Handed to xdg_folders beside the variables. With nullopt the videos folder falls back to
  // Videos under the home folder.
  std::optional<std::string> videos;
  // Expected: config home, data home, cache home, runtime ("" for none),
  // videos; or every one empty when the folders cannot be worked out.
  std::string config, data, cache, runtime, video_folder;
};

// HOME matters only where a folder lacks an absolute value of its own. The fourth row has no HOME
// and still succeeds, because all three XDG homes and the videos folder are absolute; the last row
// lacks only the cache home in comparison, and fails as a whole.
TEST(AppFolders, FollowTheXdgRules) {
  const Case cases[] = {
      {"home only",
       {{"HOME", "/home/ann"}},
       std::nullopt,
       "/home/ann/.config",
       "/home/ann/.local/share",
       "/home/ann/.cache",
       "",
       "/home/ann/Videos"},
      {"every variable set",
       {{"HOME", "/home/ann"},
        {"XDG_CONFIG_HOME", "/c"},
        {"XDG_DATA_HOME", "/d"},
        {"XDG_CACHE_HOME", "/k"},
        {"XDG_RUNTIME_DIR", "/run/user/1000"}},
       "/home/ann/Films",
       "/c",
       "/d",
       "/k",
       "/run/user/1000",
       "/home/ann/Films"},
      {"relative and empty values are ignored",
       {{"HOME", "/home/ann"}, {"XDG_CONFIG_HOME", "conf"}, {"XDG_DATA_HOME", ""}, {"XDG_RUNTIME_DIR", "run"}},
       "Videos",
       "/home/ann/.config",
       "/home/ann/.local/share",
       "/home/ann/.cache",
       "",
       "/home/ann/Videos"},
      {"no home, but every folder named",
       {{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}, {"XDG_CACHE_HOME", "/k"}},
       "/v",
       "/c",
       "/d",
       "/k",
       "",
       "/v"},
      {"no home", {}, std::nullopt, "", "", "", "", ""},
      {"a relative home", {{"HOME", "home/ann"}}, std::nullopt, "", "", "", "", ""},
      {"no home and one folder missing",
       {{"XDG_CONFIG_HOME", "/c"}, {"XDG_DATA_HOME", "/d"}},
       "/v",
       "",
       "",
       "",
       "",
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Takes the place of the environment. An unset name gives nullopt while a variable set to
    // nothing gives an empty string, so the row with an empty XDG_DATA_HOME is a different input
    // from one that leaves it out.
    const Variables variables = [&](const char* name) -> std::optional<std::string> {
      auto found = c.variables.find(name);
      return found == c.variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
    const auto folders = xdg_folders(variables, c.videos);
    if (c.config.empty()) {
      ASSERT_FALSE(folders.ok());
      EXPECT_EQ(folders.error(), kNoHomeFolder);
      continue;
    }
    ASSERT_TRUE(folders.ok()) << folders.error();
    EXPECT_EQ(folders->config_home, c.config);
    EXPECT_EQ(folders->data_home, c.data);
    EXPECT_EQ(folders->cache_home, c.cache);
    // A missing runtime folder is no failure, as nothing under the home folder replaces it.
    EXPECT_EQ(folders->runtime.value_or(""), c.runtime);
    EXPECT_EQ(folders->videos, c.video_folder);
  }
}

// With HOME alone, every path grows from a default. Autostart entries, applications and icons sit
// directly in the shared config and data homes, where the desktop looks for them, and not in the
// program's own folder.
TEST(AppFolders, TheProgramsOwnFoldersSitInThem) {
  const Variables home = [](const char* name) -> std::optional<std::string> {
    // The view makes this compare characters; comparing two char pointers would compare addresses.
    return std::string_view(name) == "HOME" ? std::optional<std::string>("/home/ann") : std::nullopt;
  };
  const auto folders = xdg_folders(home, std::nullopt);
  ASSERT_TRUE(folders.ok());
  EXPECT_EQ(folders->config(), "/home/ann/.config/com.brackwen.tallowin");
  EXPECT_EQ(folders->logs(), "/home/ann/.local/share/com.brackwen.tallowin/logs");
  EXPECT_EQ(folders->cache(), "/home/ann/.cache/com.brackwen.tallowin");
  EXPECT_EQ(folders->recordings(), "/home/ann/Videos/Tallowin");
  EXPECT_EQ(folders->autostart(), "/home/ann/.config/autostart");
  EXPECT_EQ(folders->applications(), "/home/ann/.local/share/applications");
  EXPECT_EQ(folders->icon_theme(), "/home/ann/.local/share/icons/hicolor");
}

}  // namespace
}  // namespace tallowin
