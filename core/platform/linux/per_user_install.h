// A per-user install: a release tarball unpacked into a folder of the user's.
// The tarball carries a marker file beside the program; a build folder and
// the package do not. Only a per-user install puts itself in the user's
// applications menu: its menu entry in $XDG_DATA_HOME/applications, running
// the program where it lies, and its icons in the user's hicolor theme.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/app_folders.h"
#include "core/result.h"

namespace tallowin {

// The file beside the program that marks a per-user install.
inline constexpr std::string_view kPerUserMarker = "per-user-install";
// The folder beside the program with its icons, laid out as the hicolor
// theme's size folders: "48x48/<id>.png", "scalable/<id>.svg".
inline constexpr std::string_view kCarriedIcons = "icons";

enum class InstallKind {
  system,    // installed by the package manager, which brings its own menu entry
  per_user,  // a release tarball unpacked into the user's folders
  other,     // a build folder, or a program file copied somewhere on its own
};

// Package ownership wins over a marker: the system's files are not the user's.
InstallKind install_kind(bool owned_by_package, bool carries_marker);

// The kind of the program at `program`, from the marker beside it and dpkg's
// file lists in `package_lists`.
InstallKind install_kind_of(const std::filesystem::path& program,
                            const std::filesystem::path& package_lists = "/var/lib/dpkg/info");

// The menu entry the package installs (packaging/com.brackwen.tallowin.desktop).
std::string_view packaged_menu_entry();

// The packaged entry `packaged` for a program at `program`: every Exec line
// runs that file instead of the packaged command, and a TryExec names it, so
// the menu drops the entry once the folder is removed.
std::string per_user_menu_entry(std::string_view packaged, const std::filesystem::path& program);

// Where an icon the install carries goes in the theme folder `icon_theme`:
// `carried`, relative to the icons folder, is "<n>x<n>/<id>.png" or
// "scalable/<id>.svg" and goes to "<size>/apps/<file>". Anything else has no
// place there.
std::optional<std::filesystem::path> icon_destination(const std::filesystem::path& icon_theme,
                                                      const std::filesystem::path& carried);

// For a per-user install at `program`, writes its menu entry and icons into
// `folders` where they are missing or differ; does nothing for any other
// install. Gives the number of files written, or the first failure (the
// files before it stay written).
Result<std::size_t> add_to_menu(const std::filesystem::path& program, const AppFolders& folders,
                                const std::filesystem::path& package_lists = "/var/lib/dpkg/info");

}  // namespace tallowin
